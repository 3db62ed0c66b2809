// registry_turns.h: the tool's own writes to the registry and its registry exports take turns.
//
// An export is judged by the keys of its tree that nobody wrote while reg.exe ran
// (exported_tree.h). The tool writes the registry itself too (the protection check makes and
// deletes a "TEST" key below the product's key and the company's): such a write while an export
// runs would take the written key out of that export's judgement, and a cut there would be
// packed as whole. So a write of the tool's own waits until no export is between the reading
// of its tree's times and its judgement, and an export waits for a write in progress (or one
// waiting) before it reads those times. Exports run together; writes are short.
//
//   { const zel::support_fwk::export_turn turn; snapshot(); run_reg_exe(); judge(); }
//   { const zel::support_fwk::own_registry_write write; RegCreateKeyExW(...); RegDeleteKeyW(...); }
#pragma once

namespace zel::support_fwk {

// Held by an export from the reading of its tree's times to its judgement.
class export_turn {
public:
    export_turn();
    ~export_turn();
    export_turn(const export_turn&) = delete;
    export_turn& operator=(const export_turn&) = delete;
};

// Held by a write of the tool's own to the registry. Waits as long as exports are in progress:
// each is bounded by its time limit and ends at once on the run's cancel.
class own_registry_write {
public:
    own_registry_write();
    ~own_registry_write();
    own_registry_write(const own_registry_write&) = delete;
    own_registry_write& operator=(const own_registry_write&) = delete;
};

// Called on the writing thread when a write has to wait for an export, under the turns' lock
// (it must not take a turn itself). Tests install one to see that wait; null removes it.
using registry_write_wait_hook = void (*)();
void set_registry_write_wait_hook(registry_write_wait_hook hook) noexcept;

} // namespace zel::support_fwk
