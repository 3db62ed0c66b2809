// thread_errors.cpp: thread start and join exceptions (see thread_errors.h).
#include "framework/tasks/threads/thread_errors.h"

namespace zel::tasklib {

// Every constructor here only forwards its code, fixed or given message and errno to its base, so
// a catch of thread_start_failed also receives the dll-unload case.
thread_start_failed::thread_start_failed(int32_t code, int errno_value)
    : thread_start_failed(code, "Thread start failed.", errno_value) {}

thread_start_failed::thread_start_failed(int32_t code, const char* message, int errno_value)
    : exceptions::error(code, message), errno_value_(errno_value) {}

// Carries no_code and errno 0, so neither value tells a handler anything.
thread_start_failed_dll_unload::thread_start_failed_dll_unload()
    : thread_start_failed(exceptions::no_code, "Thread cannot be started during dll unloading.", 0) {}

thread_not_started::thread_not_started() : exceptions::error("Thread not started yet.") {}

} // namespace zel::tasklib
