// task_properties.h: settings of scheduled tasks, kept in sections named after each task's GUID.
//
// Their paths carry the wildcard "***TaskGUID***" as object, and their defaults are registered
// under that wildcard path; the operations put the task's GUID in its place and read or write
// through the typed access. A "Label" or "Comment" may refer to a string resource of the caller's
// module: it is stored as "*@<id>" and read back as the resource text; a written text equal to one
// of the module's strings 1000, 1001, ... is stored as that reference. Failures are logged and
// returned as codes: 87 missing argument or path without the wildcard, 122 value longer than the
// buffer, 3 no default for the path.
//
//   zel::settings::TaskProperties tasks(typed, defaults);
//   wchar_t label[64];
//   tasks.GetTaskString(module, guid, L"avcfg://tasks/***TaskGUID***/Label", label, 64);
#pragma once
#include "framework/settings/access/typed_property_access.h"
#include "framework/settings/defaults/property_defaults.h"

#include <cstdint>

#include <windows.h>

namespace zel::settings {

class ITaskProperties {
public:
    virtual ~ITaskProperties() = default;
    virtual std::uint32_t GetTaskString(HMODULE module, const wchar_t* task, const wchar_t* path, wchar_t* buffer,
                                        std::uint32_t size) = 0;
    virtual std::uint32_t GetTaskInt32(HMODULE module, const wchar_t* task, const wchar_t* path,
                                       std::int32_t* value) = 0;
    virtual std::uint32_t SetTaskString(HMODULE module, const wchar_t* task, const wchar_t* path,
                                        const wchar_t* value) = 0;
    virtual std::uint32_t SetTaskInt32(HMODULE module, const wchar_t* task, const wchar_t* path,
                                       std::int32_t value) = 0;
};

class TaskProperties final : public ITaskProperties {
public:
    TaskProperties(TypedPropertyAccess& typed, PropertyDefaults& defaults);

    std::uint32_t GetTaskString(HMODULE module, const wchar_t* task, const wchar_t* path, wchar_t* buffer,
                                std::uint32_t size) override;
    std::uint32_t GetTaskInt32(HMODULE module, const wchar_t* task, const wchar_t* path,
                               std::int32_t* value) override;
    std::uint32_t SetTaskString(HMODULE module, const wchar_t* task, const wchar_t* path,
                                const wchar_t* value) override;
    std::uint32_t SetTaskInt32(HMODULE module, const wchar_t* task, const wchar_t* path, std::int32_t value) override;

private:
    TypedPropertyAccess& typed_;
    PropertyDefaults& defaults_;
};

} // namespace zel::settings
