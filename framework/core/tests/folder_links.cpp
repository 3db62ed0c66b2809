// folder_links.cpp: links made from a test (see folder_links.h).
#include "framework/core/tests/folder_links.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/tests/temp_test_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <windows.h>

namespace zel::test_support {

namespace {

// Linux system call numbers of 32-bit x86.
constexpr long linux_link = 9;
constexpr long linux_unlink = 10;
constexpr long linux_symlink = 83;

// The call's result: 0 or more on success, the negated error number on failure.
long linux_call(long number, const char* first, const char* second = nullptr) {
    // The call number goes in through eax and the result comes back in the same register, hence
    // one read-write operand; the two strings travel in ebx and ecx. The memory clobber makes the
    // compiler store the path bytes before the kernel reads them.
    long result = number;
    asm volatile("int $0x80" : "+a"(result) : "b"(first), "c"(second) : "memory");
    return result;
}

} // namespace

std::string unix_path(const std::wstring& path) {
    using unix_name_function = char*(CDECL*)(const wchar_t*);
    // The lookup runs once, on the first call, and its outcome is kept for later calls.
    static const win::optional_export<unix_name_function> unix_name(L"kernel32.dll", "wine_get_unix_file_name");
    char* name = unix_name ? unix_name.get()(path.c_str()) : nullptr;
    if (name == nullptr) {
        return {};
    }
    std::string text(name);
    // Wine allocates the name on the process heap, so it is copied first and then freed here.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

bool under_wine() {
    return win::find_export(L"ntdll.dll", "wine_get_version") != nullptr;
}

unix_link::unix_link(const std::wstring& link, const std::wstring& target, kind made)
    : unix_link_(unix_path(link)) {
    const std::string unix_target = unix_path(target);
    if (unix_link_.empty() || unix_target.empty()) {
        error_ = ENOSYS;
        // An empty unix_link_ tells the destructor that there is nothing to remove.
        unix_link_.clear();
        return;
    }
    // The target goes first and the new name second. A raw result of -17 becomes error 17
    // (EEXIST).
    error_ = -linux_call(made == kind::hard ? linux_link : linux_symlink, unix_target.c_str(), unix_link_.c_str());
    if (error_ != 0) {
        // After EEXIST the path belongs to something else, which the destructor must not unlink.
        unix_link_.clear();
    }
}

unix_link::~unix_link() {
    // unlink removes a link, never a folder: one that took the link's place stays.
    if (!unix_link_.empty()) {
        linux_call(linux_unlink, unix_link_.c_str());
    }
}

linked_folder::linked_folder(std::wstring path, bool with_contents) : path_(std::move(path)) {
    // Parents come before their children, because CreateDirectoryW makes one level at a time.
    folders_.push_back(path_);
    if (with_contents) {
        folders_.push_back(path_ + L"\\empty");
        folders_.push_back(path_ + L"\\sub");
        files_ = {path_ + L"\\file.txt", path_ + L"\\sub\\inner.txt"};
    }
    for (const std::wstring& folder : folders_) {
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    for (const std::wstring& file : files_) {
        write_file(file, "keep");
    }
}

linked_folder::~linked_folder() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

std::vector<std::wstring> linked_folder::missing() const {
    std::vector<std::wstring> gone;
    for (const std::wstring& folder : folders_) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        // A file that took the folder's place counts as missing too.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            gone.push_back(folder);
        }
    }
    for (const std::wstring& file : files_) {
        // Changed content counts as a loss, not just a deleted file.
        if (read_shared(file) != "keep") {
            gone.push_back(file);
        }
    }
    return gone;
}

} // namespace zel::test_support
