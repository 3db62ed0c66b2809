// profile_key_edit.cpp: a key set by the profile functions on a private copy (see profile_key_edit.h).
#include "framework/core/files/profile_key_edit.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/file_head.h"
#include "framework/core/files/profile_files.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"

namespace zel::files {

namespace {

// Far beyond any settings file: the copy is read back whole.
constexpr std::size_t largest_edited_file = 16u << 20;

// The private copy, removed as itself whatever happens.
class private_copy {
public:
    // Only the name is chosen here; profile_edit_of creates the file.
    private_copy() : path_(make_unique_temp_name(get_temp_directory())) {}
    ~private_copy() { delete_file_itself(path_); }
    // A second object with the same path would delete the file while the first still uses it.
    private_copy(const private_copy&) = delete;
    private_copy& operator=(const private_copy&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

} // namespace

whole_rewrite profile_edit_of(const std::optional<std::string>& old, const wchar_t* section, const wchar_t* key,
                              const std::wstring& value) {
    try {
        // Declared inside the try block, so a failure to get the temporary folder or name is also
        // returned as a code.
        const private_copy copy;
        {
            // CREATE_NEW fails when the name is already taken, so an existing file is not
            // overwritten. The handle shares nothing, and the inner block closes it before
            // write_profile_string has to open the same path. With no old bytes the copy stays
            // empty.
            const win::unique_handle file(CreateFileW(copy.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                      FILE_ATTRIBUTE_TEMPORARY, nullptr));
            if (!file) {
                return {GetLastError(), std::nullopt};
            }
            if (old && !write_whole(file.get(), old->data(), static_cast<DWORD>(old->size()))) {
                // A zero last error is replaced, because returning it would make the failed write
                // look like success.
                return {GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT, std::nullopt};
            }
        }
        if (!write_profile_string(section, key, value, copy.path())) {
            return {GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT, std::nullopt};
        }
        file_head edited = read_file_head(copy.path(), largest_edited_file);
        // An incomplete read is refused: returning its bytes would cut the program's file at the
        // limit of 16 << 20 = 16,777,216 bytes.
        if (edited.error != ERROR_SUCCESS || !edited.whole) {
            return {edited.error != ERROR_SUCCESS ? edited.error : ERROR_FILE_TOO_LARGE, std::nullopt};
        }
        return {ERROR_SUCCESS, std::move(edited.bytes)};
    } catch (const exceptions::detail::base& e) {
        // An exception without a positive code still has to come back as a failure, hence the
        // fixed one.
        return {e.code() > 0 ? static_cast<DWORD>(e.code()) : ERROR_PATH_NOT_FOUND, std::nullopt};
    }
}

} // namespace zel::files
