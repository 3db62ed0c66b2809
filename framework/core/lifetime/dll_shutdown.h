// dll_shutdown.h: whether the process is in its final shutdown.
//
// True only while the loader runs the DLL detach notifications of process exit
// (RtlDllShutdownInProgress); false in main and in the runtime's at-exit callbacks, and false
// where ntdll has no such export. Waits and locks use it to avoid touching threads that the
// exiting process has already stopped.
//
//   if (zel::environment::is_dll_shutdown_in_progress()) return;   // other threads are gone
#pragma once

namespace zel::environment {

bool is_dll_shutdown_in_progress() noexcept;

} // namespace zel::environment
