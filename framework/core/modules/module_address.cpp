// module_address.cpp: which loaded module an address belongs to.
#include "framework/core/modules/module_address.h"

#include <vector>

namespace zel::win32 {

// Asks the Windows loader which module surrounds an address, and uses the returned handle both as
// the start of the image and as the key to its file path. Failures come back as null, false or an
// empty string.
HMODULE module_of_address(const void* address) noexcept {
    HMODULE module = nullptr;
    // The first flag makes the name parameter an address, hence the cast; the second means the
    // handle must not be freed and does not keep the module loaded.
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, static_cast<const wchar_t*>(address), &module)) {
        return nullptr;
    }
    return module;
}

bool lies_in_module_image(const void* address) noexcept {
    const HMODULE module = module_of_address(address);
    if (module == nullptr) {
        return false;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // An HMODULE is the image's base address, where the DOS header lies; its e_lfanew is the
    // offset of the NT headers.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* byte = static_cast<const unsigned char*>(address);
    return byte >= base && byte < base + nt->OptionalHeader.SizeOfImage;
}

std::string module_file_path_a(HMODULE module) {
    constexpr DWORD first_size = 256;
    constexpr DWORD largest_size = 131072;
    for (DWORD size = first_size; size <= largest_size; size *= 2) {
        std::vector<char> buffer(size);
        const DWORD length = GetModuleFileNameA(module, buffer.data(), size);
        // A truncated path returns exactly size, so only a smaller length is complete; a failed
        // call returns 0 and gives an empty string.
        if (length < size) {
            return std::string(buffer.data(), length);
        }
    }
    return {};
}

} // namespace zel::win32
