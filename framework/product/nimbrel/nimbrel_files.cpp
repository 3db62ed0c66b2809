// nimbrel_files.cpp: the framework product's folders and files (see nimbrel_files.h).
#include "framework/product/nimbrel/nimbrel_files.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/program_folders.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/system/os_version.h"
#include "framework/product/identity/product_info.h"

#include <cstdio>

#include <pugixml.hpp>
#include <shlobj.h>

namespace zel::nimbrel {

namespace {

// A product-info.xml holds a few lines; one far larger is damaged.
constexpr std::size_t largest_product_info = 1u << 20;

// The company name is one level in the Common Files path, the application data path and the
// default installation base below, so changing it in the product info moves all three.
const std::wstring& company() {
    return product::get_product_info().company;
}

} // namespace

std::wstring get_nimbrel_common_files_dir() {
    const std::wstring common_files = files::get_common_files_directory(environment::native_platform());
    return files::path_combine(files::path_combine(common_files, company()), L"Nimbrel");
}

// An empty id names no product. It is refused here because a path built from it could not lead to
// a folder of one product's own.
std::wstring get_product_nimbrel_common_files_dir(const std::wstring& product_id) {
    if (product_id.empty()) {
        throw exceptions::error("Empty product id for get_product_nimbrel_common_files_dir.");
    }
    return files::path_combine(get_nimbrel_common_files_dir(), product_id);
}

std::wstring get_nimbrel_data_dir() {
    return files::path_combine(files::get_shell_folder_path(CSIDL_COMMON_APPDATA),
                               files::path_combine(company(), L"Nimbrel"));
}

// Joined as plain text and without a check of the id. The result also serves as the folder
// argument of the foreign INI reads below, so it must stay the parent of the path that
// get_product_nimbrel_ini_path builds.
std::wstring get_product_nimbrel_data_dir(const std::wstring& product_id) {
    return get_nimbrel_data_dir() + L"\\" + product_id;
}

std::wstring get_product_nimbrel_ini_path(const std::wstring& product_id) {
    return files::path_combine(get_product_nimbrel_data_dir(product_id), L"nimbrel.ini");
}

framework_version parse_framework_version(const char* text) {
    framework_version version;
    std::sscanf(text, "%hu.%hu.%hu.%hu", &version.major, &version.minor, &version.build, &version.revision);
    return version;
}

framework_version get_product_info_version(const std::wstring& product_id) {
    const std::wstring folder = get_product_nimbrel_common_files_dir(product_id);
    const files::foreign_bytes file =
        files::read_foreign_file(files::path_combine(folder, L"product-info.xml"), folder, largest_product_info);
    pugi::xml_document document;
    // The order matters: the bytes reach the parser only after the read succeeded and returned the
    // whole file, so a file cut off at the size limit counts as unreadable.
    if (file.error != ERROR_SUCCESS || !file.whole ||
        !document.load_buffer(file.bytes.data(), file.bytes.size(), pugi::parse_default, pugi::encoding_auto)) {
        return {};
    }
    // A missing element needs no check: pugixml then yields a null node whose text is "", which
    // parses to 0.0.0.0. The text belongs to the document, so it has to be parsed before the
    // document goes out of scope.
    return parse_framework_version(document.select_node("product-info/version").node().text().get());
}

std::wstring get_product_dir(const std::wstring& product_id) {
    return ini::read_foreign_string(get_product_nimbrel_ini_path(product_id), get_product_nimbrel_data_dir(product_id),
                                    product_id, L"product-dir", L"");
}

std::wstring get_product_install_dir(const std::wstring& product_id) {
    const std::wstring dir = get_product_dir(product_id);
    // Without this return, an unknown product would be given the base folder, which is shared by
    // the company's products, as its own.
    if (dir.empty()) {
        return {};
    }
    const std::wstring default_base =
        files::path_combine(files::get_program_files_directory(environment::native_platform()), company());
    // With "product-dir" set to "Antivirus" and no "company-install-path", the result is the
    // native Program Files folder, then the company, then "Antivirus".
    const std::wstring base =
        ini::read_foreign_string(get_product_nimbrel_ini_path(product_id), get_product_nimbrel_data_dir(product_id),
                                 product_id, L"company-install-path", default_base);
    return files::path_combine(base, dir);
}

int32_t get_product_edition(const std::wstring& product_id) {
    // The edition sits in a section of its own: for "ostrel-av" it is [ostrel-av.product], not the
    // [ostrel-av] section that holds "product-dir".
    return ini::read_foreign_int(get_product_nimbrel_ini_path(product_id), get_product_nimbrel_data_dir(product_id),
                                 product_id + L".product", L"Edition", 0);
}

} // namespace zel::nimbrel
