// folder_links.h: links made from a test, to folders and to files, and the folders they point
// at, which a removal must leave whole.
//
// Wine shows a Unix symbolic link to a folder as a directory reparse point (attributes 0x410),
// as Windows shows a junction, and one to a file as the file itself (0x20); CreateSymbolicLinkW
// does not work under Wine and no Win32 call removes such a link without touching its target.
// Wine runs this 32-bit program in a 32-bit Linux process, so unix_link makes and removes the
// link with Linux system calls, a symbolic or a hard one; it needs Wine (under_wine()).
//
//   const zel::test_support::linked_folder target(root.file(L"target"));
//   const zel::test_support::unix_link link(root.file(L"link"), target.path());
//   ASSERT_TRUE(link.made()) << link.error();
//   remove_it(root.file(L"link"));
//   EXPECT_EQ(target.missing(), std::vector<std::wstring>{});
#pragma once
#include <string>
#include <vector>

namespace zel::test_support {

bool under_wine();

// The Linux path Wine maps a Windows path to (the last part need not exist); empty outside Wine.
std::string unix_path(const std::wstring& path);

class unix_link {
public:
    enum class kind { symbolic, hard };

    // Makes the link at `link` to `target` (a Windows path each; the target of a symbolic link
    // need not exist, that of a hard link is a file that does).
    unix_link(const std::wstring& link, const std::wstring& target, kind made = kind::symbolic);
    // Removes the link alone (the name of a hard link), when a link is still there.
    ~unix_link();
    unix_link(const unix_link&) = delete;
    unix_link& operator=(const unix_link&) = delete;

    bool made() const { return error_ == 0; }
    // The Linux error number of the failed step; 0 when the link was made.
    long error() const { return error_; }

private:
    std::string unix_link_;
    long error_ = 0;
};

// The links a writer of one file must refuse, each leaving what it leads to alone: a symbolic
// link to a file, a hard link (a second name), and a symbolic link that points nowhere.
struct refused_file_link {
    const char* label;
    unix_link::kind kind;
    bool target_exists;
};
inline constexpr refused_file_link refused_file_links[] = {
    {"a symbolic link", unix_link::kind::symbolic, true},
    {"a hard link", unix_link::kind::hard, true},
    {"a symbolic link that points nowhere", unix_link::kind::symbolic, false},
};

// A folder with a file, an empty sub-folder and a sub-folder with a file, made when constructed
// (empty, without any of them, when `with_contents` is false) and removed when it goes.
class linked_folder {
public:
    explicit linked_folder(std::wstring path, bool with_contents = true);
    ~linked_folder();
    linked_folder(const linked_folder&) = delete;
    linked_folder& operator=(const linked_folder&) = delete;

    const std::wstring& path() const { return path_; }
    // What it was made with (the folder itself first) and is no longer there; empty when whole.
    std::vector<std::wstring> missing() const;

private:
    std::wstring path_;
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> files_;
};

} // namespace zel::test_support
