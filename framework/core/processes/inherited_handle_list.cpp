// inherited_handle_list.cpp: the exact set of handles a new process inherits (see inherited_handle_list.h).
#include "framework/core/processes/inherited_handle_list.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::sys {

namespace {

// Builds an attribute list with a single entry, the handles a child may inherit, in memory that
// the object owns. The constructor asks for the size, allocates, initializes and fills the list;
// get hands out a pointer into that memory, valid as long as the object lives.
[[noreturn]] void throw_list_error() {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to limit the inherited handles!");
}

} // namespace

inherited_handle_list::inherited_handle_list(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    // Expected to fail: with a null list it only reports the bytes needed, so the size is checked
    // and not the result.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) {
        throw_list_error();
    }
    auto storage = std::make_unique<unsigned char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        throw_list_error();
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
        // The destructor does not run when the constructor throws, so the list is deleted here.
        // The error is kept across that call because throw_list_error reads the last error.
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(list);
        SetLastError(error);
        throw_list_error();
    }
    storage_ = std::move(storage);
}

inherited_handle_list::~inherited_handle_list() {
    DeleteProcThreadAttributeList(get());
}

LPPROC_THREAD_ATTRIBUTE_LIST inherited_handle_list::get() const noexcept {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
}

} // namespace zel::sys
