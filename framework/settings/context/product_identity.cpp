// product_identity.cpp: the process-wide product answers of the settings layer (see
// product_identity.h).
#include "framework/settings/context/product_identity.h"

#include "framework/core/exceptions/exceptions.h"

#include <windows.h>

#include <memory>
#include <mutex>

namespace zel::settings {

namespace {

struct identity_holder {
    std::mutex lock;
    ProductIdentity identity;
};

identity_holder& holder() {
    static identity_holder instance;
    return instance;
}

template <class Result>
Result ask(std::function<Result()> ProductIdentity::*question, const char* what) {
    std::function<Result()> answer;
    {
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
    holder().identity = std::move(identity);
}

std::int32_t GetBrand() {
    return ask(&ProductIdentity::brand, "the brand");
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

std::wstring GetSettingsFileName() {
    static const std::wstring name = GetBrand() == 1 ? L"velmora5.ini" : L"settings.ini";
    return name;
}

} // namespace zel::settings
