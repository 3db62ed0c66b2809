// native_program_folder.cpp: the native program folder's lifetime object (see
// native_program_folder.h).
#include "framework/product/folders/native_program_folder.h"

#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/system/os_version.h"
#include "framework/product/folders/product_folders.h"

#include <memory>

namespace zel::rigwell {

std::wstring native_program_folder(const std::wstring& program_folder, bool x64_system) {
    // Without a program folder there is no subfolder of it: "\x86" alone would name a folder of
    // whatever drive is current.
    return x64_system && !program_folder.empty() ? program_folder + L"\\x86" : program_folder;
}

std::wstring GetProgramDirectoryNative() {
    static constinit lifetime::lifetime_object<std::wstring, 10> holder;
    return holder.access([] {
        return std::make_unique<std::wstring>(
            native_program_folder(GetProgramDirectory(), environment::is_x64_system()));
    });
}

} // namespace zel::rigwell
