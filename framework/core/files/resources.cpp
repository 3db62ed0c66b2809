// resources.cpp: resources of the executable (see resources.h).
#include "framework/core/files/resources.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"

#include <cstring>
#include <string>

#include <windows.h>

namespace zel::files {

namespace {

// The bytes of a resource found in the executable; the failure text names it as the caller did.
std::vector<uint8_t> copy_resource(HMODULE module, HRSRC resource) {
    const HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr) {
        // The last error is still that of LoadResource here, since nothing runs between the failed
        // call and this read.
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "resource was not properly loaded");
    }
    std::vector<uint8_t> bytes;
    if (const void* data = LockResource(loaded)) {
        // The vector takes its size from the resource before the copy, so the length given to
        // memcpy is also the room it has.
        bytes.resize(SizeofResource(module, resource));
        std::memcpy(bytes.data(), data, bytes.size());
    }
    FreeResource(loaded);
    return bytes;
}

// The type comes twice because it may be a number packed into a pointer by MAKEINTRESOURCEW, which
// cannot be printed as a string; type_text is what the error shows.
std::vector<uint8_t> load(uint16_t id, const wchar_t* type, const std::wstring& type_text) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (resource == nullptr) {
        // Saved before the message is built, since formatting and allocating may change the last
        // error.
        const auto code = static_cast<int32_t>(GetLastError());
        throw exceptions::error(code, support::format_wide(L"resource %d of type %s was not found", int{id},
                                                           type_text.c_str()));
    }
    return copy_resource(module, resource);
}

} // namespace

std::vector<uint8_t> load_resource(uint16_t id, uint16_t type) {
    return load(id, MAKEINTRESOURCEW(type), std::to_wstring(type));
}

std::vector<uint8_t> load_resource(uint16_t id, const wchar_t* type_name) {
    return load(id, type_name, type_name);
}

} // namespace zel::files
