// protection_check.cpp: the product's folder sizes and write tests (see protection_check.h).
#include "support/collection/jobs/protection_check.h"

#include "support/collection/jobs/tree_leaves.h"
#include "support/collection/registry_turns.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directory_listing.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/path_text.h"
#include "framework/core/registry/registry_key.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <array>
#include <optional>

namespace zel::support_fwk {

namespace {

constexpr const wchar_t* company_key = L"SOFTWARE\\Harlune Software";

// The path held by the first node titled with the name; nothing (and STATUS 3 on the sizes
// folder) when there is no such node or it is no leaf. An empty text is a path not known.
std::wstring folder_path(cNode* root, const wchar_t* name, cNode& sizes) {
    cNode* found = root != nullptr ? root->findBySubstring(name) : nullptr;
    const auto* leaf = dynamic_cast<const cLeaf*>(found);
    if (leaf == nullptr) {
        sizes.setStatus(ERROR_PATH_NOT_FOUND);
        return {};
    }
    std::array<wchar_t, MAX_PATH> text{};
    leaf->formatValue(text);
    return text.data();
}

// The write test's leaves: the creation's code and, after a creation of our own, the deletion's.
void add_write_results(cNode* folder, uint32_t write_result, std::optional<uint32_t> delete_result) {
    if (cLeaf* leaf = tree::add_leaf(folder, L"Write Test")) {
        leaf->setWin32Code(write_result);
    }
    if (delete_result) {
        if (cLeaf* leaf = tree::add_leaf(folder, L"Delete Test")) {
            leaf->setWin32Code(*delete_result);
        }
    }
}

bool key_exists(const wchar_t* subkey) {
    registry::unique_key key;
    return key.open(HKEY_LOCAL_MACHINE, subkey, KEY_READ) == ERROR_SUCCESS;
}

} // namespace

int addDirectorySize(cNode* folder, const std::wstring& path) {
    try {
        const uint64_t size =
            files::get_directory_size(files::open_foreign_folder(path, files::foreign_use::read), L"*.*", true);
        tree::add_int64(folder, path.c_str(), static_cast<int64_t>(size));
        return 1;
    } catch (const exceptions::error&) {
        return 0;
    }
}

int fileWriteTest(cNode* parent, const std::wstring& path) {
    cFolder* folder = tree::add_folder(parent, L"Write test to install directory");
    if (folder == nullptr) {
        return 0;
    }
    // A file already there is neither opened nor truncated, and is not ours to delete; a folder on
    // the way that is a link leads elsewhere, where nothing is made (the door says so).
    const files::write_probe probe = files::probe_foreign_write(path, files::get_parent_directory(path));
    add_write_results(folder, probe.created, probe.deleted);
    return 1;
}

int registryWriteTest(cNode* folder, const wchar_t* name, const std::wstring& subkey) {
    cFolder* test = tree::add_folder(folder, name);
    if (test == nullptr) {
        return 0;
    }
    // Made and deleted again, the key still touches the key above it: no export may be running
    // its course meanwhile (registry_turns.h).
    const own_registry_write turn;
    HKEY raw = nullptr;
    DWORD disposition = 0;
    LSTATUS write_result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &raw,
                                           &disposition);
    std::optional<uint32_t> delete_result;
    if (write_result == ERROR_SUCCESS) {
        RegCloseKey(raw);
        // A key that was there before is someone else's: it stays, and is reported as existing.
        if (disposition == REG_CREATED_NEW_KEY) {
            delete_result = static_cast<uint32_t>(RegDeleteKeyW(HKEY_LOCAL_MACHINE, subkey.c_str()));
        } else {
            write_result = ERROR_ALREADY_EXISTS;
        }
    }
    add_write_results(test, static_cast<uint32_t>(write_result), delete_result);
    return 1;
}

int protectionCheck(cNode* parent, cNode* root) {
    cFolder* sizes = tree::add_folder(parent, L"Directories size");
    if (sizes == nullptr) {
        return 0;
    }
    sizes->setStatus(0);
    if (std::wstring program = folder_path(root, L"ProgramFolder", *sizes); !program.empty()) {
        addDirectorySize(sizes, program);
        fileWriteTest(parent, program + L"\\test");
    }
    if (const std::wstring data = folder_path(root, L"DataFolder", *sizes); !data.empty()) {
        addDirectorySize(sizes, data);
    }
    cFolder* registry_tests = tree::add_folder(parent, L"Write test to registry");
    if (key_exists(company_key)) {
        registryWriteTest(registry_tests, L"Write test to registry SOFTWARE\\Harlune Software\\Velmora",
                          std::wstring(company_key) + L"\\Velmora\\TEST");
    }
    try {
        const std::wstring& product_key = rigwell::GetProductRegistrySubkey(product::get_product_info().product_id);
        if (key_exists(product_key.c_str())) {
            registryWriteTest(registry_tests, L"Write test to company registry", product_key + L"\\TEST");
        }
    } catch (const exceptions::error& e) {
        if (registry_tests != nullptr) {
            registry_tests->setStatus(e.code());
        }
    }
    return 1;
}

} // namespace zel::support_fwk
