// settings_fixture.h: a settings context with its store locations and store access over fresh
// ini and definition folders, the memory scheme registered, and the test product answers.
#pragma once
#include "framework/settings/access/property_store_access.h"
#include "framework/settings/locations/store_paths.h"
#include "framework/settings/storages/map_accessor.h"
#include "framework/settings/tests/settings_test_identity.h"

#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace zel::test_support {

// Prepares a settings stack for a test over a temporary folder. The constructor creates the ini
// and def folders, installs the identity and publishes the store folders. Only then does it build
// the locations and the store access, which is why those two are pointers filled in its body. Both
// work on the same context, so they must not outlive it.
class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() {
        CreateDirectoryW(ini_.c_str(), nullptr);
        CreateDirectoryW(def_.c_str(), nullptr);
        install_test_identity(folder_.path(), folder_.path());
        publish_store_folders(ini_, def_);
        context_.accessor.setGenericAccessor(L"mem", L"", [](const std::wstring&, const std::wstring&) {
            return std::make_shared<settings_accessor::MapAccessor>();
        });
        locations_ = std::make_unique<settings::VelmoraStorePaths>(context_);
        access_ = std::make_unique<settings::PropertyStoreAccess>(context_, *locations_);
    }
    // Runs before any member is destroyed, so watching ends while the context and the temporary
    // folder still exist.
    ~SettingsFixture() override { context_.accessor.stopWatchingAll(); }

    std::wstring settings_ini() const { return ini_ + L"\\settings.ini"; }

    // Declared ahead of ini_ and def_, whose initialisers call folder_.path().
    temp_folder folder_;
    std::wstring ini_ = folder_.path() + L"\\ini";
    std::wstring def_ = folder_.path() + L"\\def";
    settings::SettingsContext context_;
    std::unique_ptr<settings::VelmoraStorePaths> locations_;
    std::unique_ptr<settings::PropertyStoreAccess> access_;
};

} // namespace zel::test_support
