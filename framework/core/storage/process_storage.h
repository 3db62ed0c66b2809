// process_storage.h: the storage block that all framework copies of a process share.
//
// One block per process on the process heap, found by every module through a window class
// with a fixed name (the block's address sits in the class's window-procedure field), holding
// named entries typed by the run-time name of their type. The layout of the block and of its
// entry nodes is a contract between modules. Entries are only ever added or replaced; their
// values are small, trivially copyable things (pointers, handles, indexes). Names are compared
// byte by byte; the empty name (or a null one, the same) is a name like any other.
//
//   zel::storage::set_value<DWORD>("zel::log::context::TlsIndex", slot);
//   DWORD slot = zel::storage::get_value<DWORD>("zel::log::context::TlsIndex");   // 0 when absent
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/storage/storage_allocation.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include <windows.h>

namespace zel::storage {

// A narrow text copied onto a heap (null text for the empty text; length without the NUL).
struct type_key {
    HANDLE heap;
    char* text;
    uint32_t length;
};

// What an entry stands for: the address of its value block and the value's type name.
struct entry_value {
    void* value;
    type_key type;
};

// One node of the entry tree (height-balanced, ordered by name as unsigned bytes).
struct entry_node {
    entry_node* parent;
    entry_node* left;
    entry_node* right;
    uint32_t height; // a leaf has 1
    type_key name;
    entry_value value;
};

struct process_storage {
    CRITICAL_SECTION lock; // guards the entries; held around every typed access
    HANDLE entries_heap;
    entry_node* entries_root;
    uint32_t entries_count;
    entry_value empty_value; // what a lookup of an absent name yields
};
static_assert(sizeof(process_storage) == sizeof(CRITICAL_SECTION) + 7 * 4);
static_assert(sizeof(entry_node) == 11 * 4);

// A caller-owned copy of an entry value: the value address and a private copy of the type text.
class entry_ref {
public:
    // Takes over the type key's text.
    entry_ref(void* value, type_key type) noexcept : value_{value, type} {}
    explicit entry_ref(const entry_value& value) noexcept : value_(value) {}
    ~entry_ref();
    entry_ref(entry_ref&& other) noexcept;
    entry_ref& operator=(entry_ref&&) = delete;
    entry_ref(const entry_ref&) = delete;
    entry_ref& operator=(const entry_ref&) = delete;

    void* value() const noexcept { return value_.value; }
    const char* type_name() const noexcept { return value_.type.text; }
    bool has_type() const noexcept { return value_.type.length != 0; }

    // Gives the value and the type text away; the reference is left without text.
    entry_value release() noexcept;

private:
    entry_value value_;
};

// Copies the text onto the heap (std::bad_alloc when out of memory); an empty text stays null.
type_key make_type_key(HANDLE heap, const char* text);

// A copy of the entry value with its own type text.
entry_ref copy_entry(const entry_value& value);

// The process's storage block, found or created. Throws std::system_error or std::bad_alloc.
process_storage& get_process_storage();

// The value stored under the name, or the block's empty value. The caller holds the storage
// lock. Throws std::bad_cast when the name holds a value of another type.
entry_value& find_entry(process_storage& storage, const char* name, const char* type_name);

// Stores the new value under the name and returns the previous value (or a copy of the empty
// value), whose value block the caller now owns. The new value's type text is taken over on
// success. The caller holds the storage lock. Throws std::bad_cast, before changing anything,
// when the name holds a value of another type; std::bad_alloc leaves the tree unchanged.
entry_ref set_entry(process_storage& storage, const char* name, entry_ref& new_value);

namespace detail {

// Successful class registrations made by this module's copy (0 in a module that found the
// block of another).
uint32_t class_registrations() noexcept;

} // namespace detail

// A copy of the value stored under the name, or T{} when there is none (nothing is created).
template <class T>
T get_value(const char* name) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);
    process_storage& storage = get_process_storage();
    const sync::critical_section_lock guard(&storage.lock);
    const entry_ref found = copy_entry(find_entry(storage, name, typeid(T).name()));
    T result{};
    if (found.has_type()) {
        std::memcpy(&result, found.value(), sizeof(T));
    }
    return result;
}

// Stores a copy of the value under the name, freeing the value it replaces. Throws
// std::bad_cast when the name holds a value of another type (nothing changes, nothing leaks).
template <class T>
void set_value(const char* name, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    process_storage& storage = get_process_storage();
    const sync::critical_section_lock guard(&storage.lock);
    detail::owned_block block(storage.entries_heap, sizeof(T));
    std::memcpy(block.get(), &value, sizeof(T));
    entry_ref incoming(block.get(), make_type_key(storage.entries_heap, typeid(T).name()));
    const entry_ref previous = set_entry(storage, name, incoming);
    block.release();
    if (previous.has_type()) {
        detail::deallocate(storage.entries_heap, previous.value());
    }
}

} // namespace zel::storage
