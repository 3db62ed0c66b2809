// foreign_files_test.cpp: every job that reads, packs, writes, lists, digests or sizes a file of
// the product or its installer, run for real against a fake product, with a link planted at the
// file, at its folder and at the folder above, each to a user's folder that holds files of the
// same names and, at every level, files whose names carry a token; and the sound neighbours of
// those rows (no link, the path in other letter case, in short names, in forward slashes, with the
// system's namespace prefix or the device prefix, with a trailing separator, a second name within
// the folder, and the product under a system folder an administrator moved, left as a link in its
// old place). Each row is judged by what the user gets: nothing of the user's files (their bytes,
// their names, their sizes, their digests) in the package, in what the job read or in support.log,
// the user's files unchanged, and a line in support.log saying what was left alone.
#include "app/generation/package_generation.h"
#include "app/generation/package_options.h"
#include "app/generation/package_state.h"
#include "app/generation/tests/dump_file_value.h"
#include "app/package/package_archive.h"
#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_reader.h"
#include "app/zip/zip_archive_file.h"

#include "support/collection/actions/copy_files.h"
#include "support/collection/actions/enumerate.h"
#include "support/collection/av_settings.h"
#include "support/collection/health/file_listings.h"
#include "support/collection/jobs/protection_check.h"
#include "support/collection/log/support_log.h"
#include "support/collection/product/product_dumps.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/script/script_environment.h"

#include "framework/core/digest/sha256_hash.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/product/installer/installer_state.h"
#include "framework/product/installer/setup_ini.h"
#include "framework/product/nimbrel/install_guid.h"
#include "framework/product/nimbrel/nimbrel_files.h"
#include "framework/product/tests/state_test_support.h"
#include "framework/hashing/digests/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using zel::test_support::read_shared;
using zel::test_support::temp_folder;
using zel::test_support::unix_link;

constexpr const char* user_mark = "USER-SECRET";
// In the name of every file of a user's beside the linked ones: no listing may name it.
constexpr const char* token = "TOKEN-5d1e";

enum class use { read, pack, write, list };

// What the door says of what it leaves alone, whatever the job wanted of it.
constexpr const char* refusal_words[] = {"\" is not read: ", "\" is left out of the package: ",
                                         "\" is not written: ", "\" is left out of the listing: "};

bool says_a_refusal(const std::string& line) {
    return std::any_of(std::begin(refusal_words), std::end(refusal_words),
                       [&](const char* words) { return line.find(words) != std::string::npos; });
}

size_t lines_with(const std::string& lines, const std::string& text) {
    size_t count = 0;
    for (size_t start = 0; start < lines.size();) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        count += lines.substr(start, end - start).find(text) != std::string::npos ? 1 : 0;
        start = end + 1;
    }
    return count;
}

size_t refusal_lines(const std::string& lines) {
    size_t count = 0;
    for (size_t start = 0; start < lines.size();) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        count += says_a_refusal(lines.substr(start, end - start)) ? 1 : 0;
        start = end + 1;
    }
    return count;
}

std::string sha256_hex(const std::string& bytes) {
    zel::root::sha256 hash;
    hash.init();
    hash.update(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::array<uint8_t, 32> digest{};
    hash.final(digest.data());
    return zel::bytes_to_hex(digest.data(), digest.size());
}

std::string sha1_hex(const std::string& bytes) {
    zel::crypto::sha1 context;
    zel::crypto::sha1::init(&context);
    zel::crypto::sha1::update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::array<uint8_t, zel::crypto::sha1::digest_size> digest{};
    zel::crypto::sha1::final(digest.data(), &context);
    return zel::bytes_to_hex(digest.data(), digest.size());
}

// The text, padded to a size no file of the product has: a listing that gave it would show it.
std::string sized(std::string text, size_t size) {
    text.resize(size, '.');
    return text;
}

bool make_parent(const std::wstring& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return !error;
}

bool plant(const std::wstring& path, const std::string& bytes) {
    return make_parent(path) && zel::test_support::write_file(path, bytes);
}

// Every entry of a package, its name and its bytes, one after another.
std::string package_contents(const std::wstring& zip_path) {
    std::string all;
    const auto zip = zel::zip::test_support::read_test_zip(read_shared(zip_path));
    if (!zip) {
        return all;
    }
    for (const auto& entry : zip->entries) {
        all += entry.central.name + "=" +
               (entry.central.method == 8 ? zel::zip::test_support::inflate_raw(entry.data).value_or("") : entry.data) +
               "\n";
    }
    return all;
}

// The fixture's support.log folder, which a whole package run names again.
std::wstring sweep_log_folder;

// One package in the fixture's folder: the job runs while it is open, and what it holds comes back
// as every entry's bytes, one after another.
class open_package {
public:
    explicit open_package(const std::wstring& folder) : zip_path_(folder + L"\\sweep.zip") {
        zel::files::create_directories(folder + L"\\staging");
        zel::app::open_package(zel::zip::create_zip(zip_path_.c_str(), nullptr, false), folder + L"\\staging");
        zel::app::package_state().temp_folder = folder + L"\\staging";
    }

    std::string close_and_read() {
        zel::app::close_package();
        std::string all = package_contents(zip_path_);
        DeleteFileW(zip_path_.c_str());
        return all;
    }

private:
    std::wstring zip_path_;
};

// A job of the table: where its file lies below the product's root, what the product and the
// user keep there, and the job itself, which gives what it packed or read (for a writer: what
// the product's file holds afterwards).
struct job {
    const char* name;
    use kind;
    std::wstring file; // relative to the root, at least three parts deep
    std::string product_bytes;
    std::string user_bytes;
    std::string product_sign; // what shows that the product's file was taken, listed or written
    std::function<std::string(const std::wstring& root, const std::wstring& work)> run;
    bool root_is_movable = true; // false: the job finds its root itself
    // What shows the product's file when it has a second name in its folder, when that differs (a
    // folder's size counts both names).
    std::string sign_with_second_name = {};
};

// The product's folders below the fake product's root, for the jobs that ask the product for them.
class fake_product_folders final : public zel::support_fwk::product_values_ifc {
public:
    explicit fake_product_folders(std::wstring root) : root_(std::move(root)) {}

    std::wstring value(zel::support_fwk::product_placeholder which) override {
        switch (which) {
        case zel::support_fwk::product_placeholder::data_directory:
            return root_ + L"\\product\\data";
        case zel::support_fwk::product_placeholder::program_directory_root:
        case zel::support_fwk::product_placeholder::program_directory_native:
            return root_ + L"\\product\\program";
        default:
            throw zel::exceptions::error(192, "The fake product has no such folder");
        }
    }

private:
    std::wstring root_;
};

// The fake product answers the product's placeholders while it lives.
class fake_product_in_place {
public:
    explicit fake_product_in_place(const std::wstring& root) {
        zel::support_fwk::Environment::instance()->setProductValues(std::make_shared<fake_product_folders>(root));
    }
    ~fake_product_in_place() { zel::support_fwk::Environment::instance()->setProductValues(nullptr); }
    fake_product_in_place(const fake_product_in_place&) = delete;
    fake_product_in_place& operator=(const fake_product_in_place&) = delete;
};

// A package made by the job while the fake product answers for its folders.
std::string packed_by(const std::wstring& root, const std::wstring& work, const std::function<void()>& job) {
    open_package package(work);
    const fake_product_in_place product(root);
    job();
    return package.close_and_read();
}

// The UI resource list and files of the fake product's program folder.
std::string ui_resources_of(const std::wstring& root, const std::wstring& work) {
    return packed_by(root, work, [&] {
        zel::app::package_state().program_folder = root + L"\\product\\program";
        zel::app::package_state().native_program_folder = root + L"\\product\\program";
        zel::app::generate_ui_resources();
    });
}

// The start of the line a listing gives a file of these bytes: its name and its size.
std::string listing_line(const char* name, const std::string& bytes) {
    return std::string(name) + ";" + std::to_string(bytes.size());
}

std::string ini_bytes(const char* section, const char* key, const std::string& value) {
    return std::string("[") + section + "]\r\n" + key + "=" + value + "\r\n";
}

const std::string setup_ini_without_version = "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n";
const std::string setup_backup = "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.program.current]\r\n"
                                 "name=PRODUCT-backup\r\nversion=386000000\r\n[parts.program.groups]\r\ncore=1\r\n";

// The installer's record read as the product reads it, restored from its backup when unusable.
std::string read_installation(const std::wstring& root) {
    const zel::test_support::test_registry_key key;
    key.set_string(L"ProgramFolder", root + L"\\product\\program");
    key.set_string(L"DataFolder", root + L"\\product\\data");
    key.set_string(L"SetupFolder", root + L"\\product\\setup");
    key.set_binary(L"SetupIniBackup", setup_backup);
    zel::rigwell::State state;
    zel::rigwell::detail::read_installation(state, {{{key.subkey(), L"ProgramFolder", L"DataFolder"}}, key.subkey()});
    return read_shared(root + L"\\product\\setup\\setup.ini");
}

// The framework product's files lie where the framework puts them; each row's product id is a
// folder of its own (with the level above it) there.
std::wstring sweep_product_id() {
    static int count = 0;
    return L"caseloom-sweep-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count) +
           L"\\velmora-av";
}

std::wstring product_id_of(const std::wstring& file) {
    const std::filesystem::path path(file);
    return path.parent_path().parent_path().filename().wstring() + L"\\" + path.parent_path().filename().wstring();
}

std::vector<job> jobs() {
    using zel::app::package_state;
    const std::string log_bytes = "PRODUCT-log-listed";
    const std::string core_bytes = "PRODUCT-core-library";
    const std::string tunnel_bytes = "PRODUCT-tunnel-program";
    const std::string skin_bytes = "PRODUCT-skin";
    const std::string cef_bytes = "PRODUCT-cef";
    const std::string sized_bytes = "PRODUCT-sized";
    return {
        {"copy item", use::pack, L"product\\data\\log\\crash.log", "PRODUCT-log", "USER-SECRET-log", "PRODUCT-log",
         [](const std::wstring& root, const std::wstring& work) {
             open_package package(work);
             const std::wstring from = root + L"\\product\\data\\log\\*";
             zel::support_fwk::Files::copyFiles({.from = from.c_str()}, nullptr);
             return package.close_and_read();
         }},
        {"copy item of the newest", use::pack, L"product\\data\\dumps\\a.dmp", "PRODUCT-newest",
         sized("USER-SECRET-newest", 5003), "PRODUCT-newest",
         [](const std::wstring& root, const std::wstring& work) {
             open_package package(work);
             const std::wstring from = root + L"\\product\\data\\dumps\\*.dmp";
             zel::support_fwk::Files::copyFiles({.from = from.c_str(), .newestCount = 1}, nullptr);
             return package.close_and_read();
         }},
        {"dump job", use::pack, L"product\\data\\log\\crash.dmp", "PRODUCT-dump", "USER-SECRET-dump", "PRODUCT-dump",
         [](const std::wstring& root, const std::wstring& work) {
             open_package package(work);
             zel::support_fwk::velmoraDump(root + L"\\product\\data", 0, false);
             return package.close_and_read();
         }},
        {"UI resources", use::pack, L"product\\program\\resources\\updatefile.json", "{\"PRODUCT-update\":1}",
         "{\"USER-SECRET-update\":1}", "PRODUCT-update", ui_resources_of},
        {"UI resource list", use::list, L"product\\program\\gui_resources\\skin\\skin.dat", skin_bytes,
         sized("USER-SECRET-skin", 5011), sha1_hex(skin_bytes), ui_resources_of},
        {"libcef.dll's digest", use::list, L"product\\program\\libcef.dll", cef_bytes, sized("USER-SECRET-cef", 5021),
         sha1_hex(cef_bytes), ui_resources_of},
        {"log listing", use::list, L"product\\data\\log\\app.log", log_bytes, sized("USER-SECRET-app", 5033),
         listing_line("app.log", log_bytes),
         [](const std::wstring& root, const std::wstring& work) {
             return packed_by(root, work, [] { zel::support_fwk::health::log_files_report(); });
         }},
        {"program listing", use::list, L"product\\program\\bin\\core.dll", core_bytes, sized("USER-SECRET-core", 5041),
         listing_line("core.dll", core_bytes) + ";;;" + sha256_hex(core_bytes),
         [](const std::wstring& root, const std::wstring& work) {
             return packed_by(root, work, [] { zel::support_fwk::health::program_files_report(); });
         }},
        {"file listing item", use::list, L"product\\vpn\\bin\\tunnel.exe", tunnel_bytes,
         sized("USER-SECRET-tunnel", 5051), listing_line("tunnel.exe", tunnel_bytes) + ";;;" + sha256_hex(tunnel_bytes),
         [](const std::wstring& root, const std::wstring& work) {
             return packed_by(root, work, [&] {
                 zel::support_fwk::ReportGatherer::EnumerateFiles((root + L"\\product\\vpn").c_str(), nullptr);
             });
         }},
        {"folder size", use::read, L"product\\program\\bin\\big.bin", sized_bytes, sized("USER-SECRET-size", 5063),
         "size;" + std::to_string(sized_bytes.size()),
         [](const std::wstring& root, const std::wstring&) {
             cFolder sizes;
             zel::support_fwk::addDirectorySize(&sizes, root + L"\\product\\program");
             const auto* leaf = dynamic_cast<const cLeaf*>(sizes.child(0));
             std::array<wchar_t, 260> text{};
             if (leaf == nullptr || !leaf->formatValue(text)) {
                 return std::string("no size");
             }
             return "size;" + std::string(text.data(), text.data() + wcslen(text.data()));
         },
         true, "size;" + std::to_string(2 * sized_bytes.size())},
        {"full memory dump", use::pack, L"product\\dumps\\MEMORY.DMP", "PRODUCT-full-dump", "USER-SECRET-full-dump",
         "PRODUCT-full-dump",
         [](const std::wstring& root, const std::wstring& work) {
             const generation_test::dump_file_value value(root + L"\\product\\dumps\\MEMORY.DMP");
             EXPECT_TRUE(value.set());
             EXPECT_EQ(zel::app::init_support(sweep_log_folder.c_str()), 0u);
             package_state().package_path = work + L"\\full.zip";
             zel::app::generate_package(zel::app::package_option::full_dump);
             zel::app::finish_package();
             std::string all = package_contents(work + L"\\full.zip");
             DeleteFileW((work + L"\\full.zip").c_str());
             return all;
         }},
        {"velmora5.ini's upload time", use::read, L"product\\data\\velmora5.ini",
         ini_bytes("Support", "BetaSupportLastUpload", "111"), ini_bytes("Support", "BetaSupportLastUpload", "999"),
         "111",
         [](const std::wstring& root, const std::wstring&) {
             const std::wstring text =
                 zel::support_fwk::AvSettings(root + L"\\product\\data\\velmora5.ini", L"").get_beta_support_last_upload();
             return std::string(text == L"999" ? user_mark : "") + std::string(text.begin(), text.end());
         }},
        {"velmora5.ini's full dumps", use::read, L"product\\data\\velmora5.ini", ini_bytes("Common", "WriteFullDumps", "0"),
         ini_bytes("Common", "WriteFullDumps", "1"), "not set",
         [](const std::wstring& root, const std::wstring&) {
             return std::string(zel::support_fwk::AvSettings(root + L"\\product\\data\\velmora5.ini", L"").write_full_dumps()
                                    ? user_mark
                                    : "not set");
         }},
        {"velmora5.ini's upload time written", use::write, L"product\\data\\velmora5.ini",
         ini_bytes("Support", "BetaSupportLastUpload", "111"), ini_bytes("Support", "BetaSupportLastUpload", "999"),
         "BetaSupportLastUpload=4242",
         [](const std::wstring& root, const std::wstring&) {
             zel::support_fwk::AvSettings(root + L"\\product\\data\\velmora5.ini", L"").set_beta_support_last_upload(4242);
             return read_shared(root + L"\\product\\data\\velmora5.ini");
         }},
        {"setup.ini", use::read, L"product\\setup\\setup.ini", "[Common]\r\nProductId=PRODUCT-id\r\n",
         "[Common]\r\nProductId=USER-SECRET-id\r\n", "PRODUCT-id",
         [](const std::wstring& root, const std::wstring&) {
             zel::rigwell::SetupIni ini;
             ini.folder = root + L"\\product\\setup";
             ini.ini_path = ini.folder + L"\\setup.ini";
             ini.parse();
             return std::string(ini.setup_product_id.begin(), ini.setup_product_id.end());
         }},
        {"setup.ini restored from its backup", use::write, L"product\\setup\\setup.ini", setup_ini_without_version,
         setup_ini_without_version, "PRODUCT-backup",
         [](const std::wstring& root, const std::wstring&) { return read_installation(root); }},
        {"nimbrel.ini's product folder", use::read, L"caseloom-sweep\\velmora-av\\nimbrel.ini", "",
         "", "PRODUCT-dir",
         [](const std::wstring& root, const std::wstring&) {
             const std::wstring dir = zel::nimbrel::get_product_dir(product_id_of(root));
             return std::string(dir.begin(), dir.end());
         },
         false},
        {"nimbrel.ini's install GUID", use::write, L"caseloom-sweep\\velmora-av\\nimbrel.ini", "", "",
         "install_guid=",
         [](const std::wstring& root, const std::wstring&) {
             zel::nimbrel::get_install_GUID(product_id_of(root));
             return read_shared(root);
         },
         false},
        {"product-info.xml", use::read, L"caseloom-sweep\\velmora-av\\product-info.xml",
         "<product-info><version>21.4.6123.0</version></product-info>",
         "<product-info><version>9.9.9.9</version></product-info>", "21.4",
         [](const std::wstring& root, const std::wstring&) {
             const zel::nimbrel::framework_version version = zel::nimbrel::get_product_info_version(product_id_of(root));
             return version.major == 9 ? std::string(user_mark)
                                       : std::to_string(version.major) + "." + std::to_string(version.minor);
         },
         false},
    };
}

// The framework's folders for a product id, and the file's bytes there by its kind.
struct framework_file {
    std::wstring folder; // where the framework keeps the file's product folders
    std::string product_bytes;
    std::string user_bytes;
};

framework_file framework_file_of(const job& row, const std::wstring& id) {
    const std::string section(id.begin(), id.end());
    if (row.file.ends_with(L"product-info.xml")) {
        return {zel::nimbrel::get_nimbrel_common_files_dir(), row.product_bytes, row.user_bytes};
    }
    return {zel::nimbrel::get_nimbrel_data_dir(), ini_bytes(section.c_str(), "product-dir", "PRODUCT-dir"),
            row.kind == use::write ? ini_bytes(section.c_str(), "install_guid", "") + "mine=USER-SECRET\r\n"
                                   : ini_bytes(section.c_str(), "product-dir", "USER-SECRET-dir")};
}

// How a row's product is laid out: a link at one level, or one of the sound neighbours.
enum class layout {
    plain,
    link_at_file,
    link_at_folder,
    link_above,
    other_case,
    short_names,
    second_name,
    forward_slashes,
    namespace_prefix,
    device_prefix,
    trailing_separator,
    moved_system_folder,
};

const char* layout_name(layout how) {
    switch (how) {
    case layout::plain:
        return "no link";
    case layout::link_at_file:
        return "a link at the file";
    case layout::link_at_folder:
        return "a link at its folder";
    case layout::link_above:
        return "a link at the folder above";
    case layout::other_case:
        return "the path in other letter case";
    case layout::short_names:
        return "the path in short names";
    case layout::second_name:
        return "a second name within the folder";
    case layout::forward_slashes:
        return "the path in forward slashes";
    case layout::namespace_prefix:
        return "the path with the namespace's prefix";
    case layout::device_prefix:
        return "the path with the device prefix";
    case layout::trailing_separator:
        return "the path with a trailing separator";
    case layout::moved_system_folder:
        return "the product under a system folder an administrator moved";
    }
    return "";
}

// The product's root as another form of its path names it.
std::wstring written_as(layout how, const std::wstring& root) {
    switch (how) {
    case layout::other_case: {
        std::wstring upper = root;
        std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
        return upper;
    }
    case layout::forward_slashes: {
        std::wstring forward = root;
        std::replace(forward.begin(), forward.end(), L'\\', L'/');
        return forward;
    }
    case layout::namespace_prefix:
        return L"\\\\?\\" + root;
    case layout::device_prefix:
        return L"\\\\.\\" + root;
    case layout::trailing_separator:
        return root + L"\\";
    default:
        return root;
    }
}

// Whether the row takes the product's root in a written form or place of its own, which the
// framework's own folders are not.
bool moves_the_root(layout how) {
    return how == layout::other_case || how == layout::short_names || how == layout::forward_slashes ||
           how == layout::namespace_prefix || how == layout::device_prefix || how == layout::trailing_separator ||
           how == layout::moved_system_folder;
}

// What a user keeps behind a link: a file of the product's name, and at each level files whose
// names carry the token, of sizes no product file has.
struct user_files {
    std::map<std::wstring, std::string> planted; // path -> bytes

    bool plant_for(const std::wstring& user_root, const std::wstring& file, const std::string& same_named) {
        planted[user_root + L"\\" + file] = same_named;
        std::wstring level = file;
        for (int depth = 0; level.find(L'\\') != std::wstring::npos; ++depth) {
            level = level.substr(0, level.find_last_of(L'\\'));
            for (const char* extension : {".dll", ".dmp", ".log"}) {
                const std::string name = std::string(token) + "-" + std::to_string(depth) + "-private" + extension;
                planted[user_root + L"\\" + level + L"\\" + std::wstring(name.begin(), name.end())] =
                    sized(std::string(user_mark) + "-" + name, 6000 + planted.size());
            }
        }
        return std::all_of(planted.begin(), planted.end(),
                           [](const auto& file) { return plant(file.first, file.second); });
    }

    // What of them the text shows: a name with the token, a digest, a size no product file has.
    std::vector<std::string> shown_in(const std::string& text) const {
        std::vector<std::string> shown;
        if (text.find(token) != std::string::npos) {
            shown.push_back(std::string("the token ") + token);
        }
        for (const auto& [path, bytes] : planted) {
            for (const std::string& digest : {sha256_hex(bytes), sha1_hex(bytes)}) {
                if (text.find(digest) != std::string::npos) {
                    shown.push_back("the digest of " + std::filesystem::path(path).string());
                }
            }
            if (bytes.size() >= 5000 && text.find(";" + std::to_string(bytes.size())) != std::string::npos) {
                shown.push_back("the size of " + std::filesystem::path(path).string());
            }
        }
        return shown;
    }

    // The files whose bytes changed.
    std::vector<std::string> changed() const {
        std::vector<std::string> changed;
        for (const auto& [path, bytes] : planted) {
            if (read_shared(path) != bytes) {
                changed.push_back(std::filesystem::path(path).string());
            }
        }
        return changed;
    }
};

int link_level(layout how) {
    return how == layout::link_at_file ? 0 : how == layout::link_at_folder ? 1 : how == layout::link_above ? 2 : -1;
}

// The relative path cut to its first parts, without the last `drop` of them.
std::wstring without_last(const std::wstring& relative, int drop) {
    std::wstring cut = relative;
    for (int i = 0; i < drop; ++i) {
        cut = cut.substr(0, cut.find_last_of(L'\\'));
    }
    return cut;
}

class ForeignFiles : public testing::Test {
protected:
    void SetUp() override {
        if (!zel::test_support::under_wine()) {
            GTEST_SKIP() << "its links are Unix links, which need Wine";
        }
        sweep_log_folder = log_.path();
        zel::support_fwk::set_support_log_folder(log_.path());
    }
    void TearDown() override {
        zel::support_fwk::set_support_log_folder(L"");
        zel::files::detail::set_door_system_folder_places({});
    }

    std::string log_since(size_t from) const { return read_shared(log_.file(L"support.log")).substr(from); }
    size_t log_size() const { return read_shared(log_.file(L"support.log")).size(); }

    temp_folder log_;
    temp_folder products_;
    int row_number = 0;
};

TEST_F(ForeignFiles, EveryJobLeavesALinkedFileAloneAndTakesItsOwn) {
    const layout layouts[] = {layout::plain,           layout::link_at_file,     layout::link_at_folder,
                              layout::link_above,      layout::other_case,       layout::short_names,
                              layout::second_name,     layout::forward_slashes,  layout::namespace_prefix,
                              layout::device_prefix,   layout::trailing_separator, layout::moved_system_folder};
    for (const job& row : jobs()) {
        for (const layout how : layouts) {
            const bool sound = link_level(how) < 0;
            if (!row.root_is_movable && moves_the_root(how)) {
                continue; // the framework's folders are where the framework puts them
            }
            if (row.kind == use::write && how == layout::second_name) {
                continue; // replacing one name would leave the other with the old bytes: refused (below)
            }
            SCOPED_TRACE(std::string(row.name) + ", " + layout_name(how));
            const temp_folder work;
            const temp_folder user;
            // Each row's product in a folder of this process's own, one at a time: Wine makes short
            // names from a hash of the long one, and two folders alive side by side in one parent
            // may share one, which Windows never lets happen.
            const std::wstring row_folder = products_.file(L"row " + std::to_wstring(++row_number));
            ASSERT_TRUE(zel::files::create_directories(row_folder));
            // An administrator moved the system folder the product lies in and left a link in its
            // old place, where the product's path still names it.
            std::unique_ptr<unix_link> old_place;
            std::wstring named_root = row_folder + L"\\fake product";
            std::wstring product_root = named_root;
            if (how == layout::moved_system_folder) {
                product_root = row_folder + L"\\moved\\fake product";
                named_root = row_folder + L"\\system\\fake product";
                ASSERT_TRUE(zel::files::create_directories(row_folder + L"\\moved"));
                old_place = std::make_unique<unix_link>(row_folder + L"\\system", row_folder + L"\\moved");
                ASSERT_TRUE(old_place->made()) << old_place->error();
                zel::files::detail::set_door_system_folder_places(
                    {{row_folder + L"\\moved", row_folder + L"\\system"}});
            }
            ASSERT_TRUE(zel::files::create_directories(product_root));
            std::wstring root = product_root;
            std::wstring file = row.file;
            std::string product_bytes = row.product_bytes;
            std::string user_bytes = row.user_bytes;
            std::wstring owned; // a framework product's own folder, removed at the end
            if (!row.root_is_movable) {
                const std::wstring id = sweep_product_id();
                const framework_file placed = framework_file_of(row, id);
                root = placed.folder;
                file = id + L"\\" + row.file.substr(row.file.find_last_of(L'\\') + 1);
                owned = root + L"\\" + id.substr(0, id.find(L'\\'));
                product_bytes = placed.product_bytes;
                user_bytes = placed.user_bytes;
            }
            const int level = link_level(how);
            user_files users;
            ASSERT_TRUE(users.plant_for(user.path(), file, user_bytes));
            std::unique_ptr<unix_link> link;
            if (sound) {
                ASSERT_TRUE(plant(root + L"\\" + file, product_bytes));
            } else {
                const std::wstring linked = without_last(file, level);
                ASSERT_TRUE(make_parent(root + L"\\" + linked));
                link = std::make_unique<unix_link>(root + L"\\" + linked, user.path() + L"\\" + linked);
                ASSERT_TRUE(link->made()) << link->error();
            }
            std::unique_ptr<unix_link> second;
            if (how == layout::second_name) {
                second = std::make_unique<unix_link>(root + L"\\" + file + L".old", root + L"\\" + file,
                                                     unix_link::kind::hard);
                ASSERT_TRUE(second->made()) << second->error();
            }
            std::wstring given = !row.root_is_movable                   ? root + L"\\" + file
                                 : how == layout::moved_system_folder ? named_root
                                                                      : written_as(how, root);
            if (how == layout::short_names) {
                // Only the last name is asked, from this process's own folder.
                WIN32_FIND_DATAW found{};
                const HANDLE listing = FindFirstFileW(row_folder.c_str(), &found);
                ASSERT_NE(listing, INVALID_HANDLE_VALUE);
                FindClose(listing);
                ASSERT_NE(found.cAlternateFileName[0], L'\0');
                given = products_.path() + L"\\" + found.cAlternateFileName + L"\\fake product";
            }
            const size_t log_before = log_size();
            std::string got;
            try {
                got = row.run(given, work.path());
            } catch (const std::exception& failure) {
                ADD_FAILURE() << "the job failed: " << failure.what(); // the other rows still run
            }
            const std::string lines = log_since(log_before);
            zel::files::detail::set_door_system_folder_places({});

            if (row.kind != use::write) { // a writer's result is read back through the path
                EXPECT_EQ(got.find(user_mark), std::string::npos) << got;
            }
            EXPECT_EQ(users.shown_in(got), std::vector<std::string>{}) << got;
            EXPECT_EQ(users.shown_in(lines), std::vector<std::string>{}) << lines;
            EXPECT_EQ(users.changed(), std::vector<std::string>{});
            const std::string name = std::filesystem::path(file).filename().string();
            if (sound) {
                const std::string& sign = how == layout::second_name && !row.sign_with_second_name.empty()
                                              ? row.sign_with_second_name
                                              : row.product_sign;
                EXPECT_NE(got.find(sign), std::string::npos) << sign << " in " << got;
                EXPECT_EQ(refusal_lines(lines), 0u) << lines;
            } else {
                // The door says what it left alone, and no other line names the file.
                EXPECT_GE(refusal_lines(lines), 1u) << lines;
                EXPECT_EQ(lines_with(lines, name), lines_with(lines, name + "\" is ")) << lines;
            }
            second.reset();
            link.reset();
            old_place.reset();
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(owned.empty() ? row_folder : owned), ignored);
        }
    }
}

// A file with a second name is not replaced by a writer: the other name would keep the old bytes.
TEST_F(ForeignFiles, AWriterLeavesAFileWithASecondNameAlone) {
    const temp_folder data;
    const std::wstring ini = data.file(L"velmora5.ini");
    const std::string bytes = ini_bytes("Support", "BetaSupportLastUpload", "111");
    ASSERT_TRUE(zel::test_support::write_file(ini, bytes));
    const unix_link second(data.file(L"velmora5.ini.old"), ini, unix_link::kind::hard);
    ASSERT_TRUE(second.made()) << second.error();
    const size_t log_before = log_size();
    zel::support_fwk::AvSettings(ini, L"").set_beta_support_last_upload(4242);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_LINKS));
    EXPECT_EQ(read_shared(ini), bytes);
    EXPECT_NE(log_since(log_before).find("velmora5.ini\" is not written: it has another name too"), std::string::npos);
}

// A drive letter that stands for a folder (Wine's drive C: is a folder that Z: reaches too) is
// named as that in the line, not as a link: the file reached through Z: lies on C:, which the line
// does not say.
TEST_F(ForeignFiles, ADriveLetterStandingForAFolderIsNamedSo) {
    const temp_folder data;
    ASSERT_TRUE(plant(data.file(L"velmora5.ini"), ini_bytes("Support", "BetaSupportLastUpload", "111")));
    std::string through_z = "Z:" + zel::test_support::unix_path(data.path());
    std::replace(through_z.begin(), through_z.end(), '/', '\\');
    const std::wstring folder(through_z.begin(), through_z.end());
    const size_t log_before = log_size();
    zel::support_fwk::AvSettings(folder + L"\\velmora5.ini", L"").get_beta_support_last_upload();
    const std::string lines = log_since(log_before);
    EXPECT_NE(lines.find("velmora5.ini\" is not read: it does not lie within \"Z:\\"), std::string::npos) << lines;
    EXPECT_NE(lines.find("the drive letter C: stands for the folder \"Z:\\"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("link"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("\"C:\\"), std::string::npos) << "where it lies is not said: " << lines;
}

// The installer names its parts in any letter case, as the profile functions read its sections:
// a setup.ini whose program part is "[parts.Program.current]" gives the installed version, and is
// never replaced by the older backup.
TEST_F(ForeignFiles, APartNamedInOtherLetterCaseIsTheInstalledVersion) {
    const temp_folder root;
    const std::string installed = "[Common]\r\nEdition=1\r\nProductId=velmora-av\r\n[parts.Program.current]\r\n"
                                  "name=p\r\nversion=386537414\r\n[parts.Program.groups]\r\ncore=1\r\n";
    ASSERT_TRUE(plant(root.file(L"product\\setup\\setup.ini"), installed));
    EXPECT_EQ(read_installation(root.path()), installed);
}

// A '%' that a user's folder brings into a script text is text: the item under a profile named
// "Zoë 100%" is collected.
TEST_F(ForeignFiles, APercentInTheUsersFolderIsText) {
    const temp_folder work;
    const temp_folder profile_parent;
    const std::wstring profile = profile_parent.file(L"Zo\u00eb 100%");
    ASSERT_TRUE(plant(profile + L"\\Temp\\Sheltra Installer\\install.log", "PRODUCT-installer-log"));
    SetEnvironmentVariableW(L"CASELOOM_SWEEP_PROFILE", profile.c_str());
    open_package package(work.path());
    zel::support_fwk::Files::copyFiles({.from = L"%CASELOOM_SWEEP_PROFILE%\\Temp\\Sheltra Installer\\*"}, nullptr);
    EXPECT_NE(package.close_and_read().find("PRODUCT-installer-log"), std::string::npos);
    SetEnvironmentVariableW(L"CASELOOM_SWEEP_PROFILE", nullptr);
}

} // namespace
