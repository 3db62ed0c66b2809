// product_identity.cpp: the process-wide product answers of the settings layer (see
// product_identity.h).
#include "framework/settings/context/product_identity.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"

#include <windows.h>

#include <memory>
#include <mutex>

namespace zel::settings {

namespace {

// Keeps one replaceable set of product answers behind a mutex, filled at first with calls into the
// product folder functions. The three getters share one template, which picks its answer by member
// pointer.
struct identity_holder {
    std::mutex lock;
    ProductIdentity identity{[] { return rigwell::GetDataDirectory(); },
                            [] { return rigwell::GetProgramDirectory(); },
                            [] { return rigwell::GetCompanyRegistrySubkey(); }};
};

identity_holder& holder() {
    // The language builds this once, on first use, even when several threads arrive together.
    static identity_holder instance;
    return instance;
}

template <class Result>
Result ask(std::function<Result()> ProductIdentity::*question, const char* what) {
    std::function<Result()> answer;
    {
        // Copy the answer under the lock but run it after release: the mutex is not recursive, so
        // an answer that itself asks for or replaces the identity would otherwise deadlock.
        const std::lock_guard guard(holder().lock);
        answer = holder().identity.*question;
    }
    if (!answer) {
        throw exceptions::error(ERROR_NOT_FOUND, std::string("product identity: no answer for ") + what);
    }
    return answer();
}

} // namespace

void SetProductIdentity(ProductIdentity identity) {
    const std::lock_guard guard(holder().lock);
    // All the answers change together; one left empty makes its getter throw ERROR_NOT_FOUND.
    holder().identity = std::move(identity);
}

std::wstring GetDataDirectory() {
    return ask(&ProductIdentity::data_directory, "the data folder");
}

std::wstring GetProgramDirectory() {
    return ask(&ProductIdentity::program_directory, "the program folder");
}

std::wstring GetCompanyRegistrySubkey() {
    return ask(&ProductIdentity::company_registry_subkey, "the company subkey");
}

} // namespace zel::settings
