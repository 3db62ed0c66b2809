// whole_file_stand_in.cpp: replace_file_whole (whole_file.h) until its own module arrives: the
// content written to a new file beside the target, flushed, and renamed over it in one step.
#include "framework/core/files/whole_file.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/file_content.h"
#include "framework/core/handles/handle.h"

namespace zel::files {

DWORD replace_file_whole(const std::wstring& path, std::string_view content) {
    const std::wstring beside = path + L".caseloom-new";
    DWORD error = ERROR_SUCCESS;
    {
        const win::unique_handle file(CreateFileW(beside.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return GetLastError();
        }
        if (!write_whole(file.get(), content.data(), static_cast<DWORD>(content.size())) ||
            !FlushFileBuffers(file.get())) {
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
            delete_on_close(file.get());
            return error;
        }
    }
    if (!MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(beside.c_str());
    }
    return error;
}

} // namespace zel::files
