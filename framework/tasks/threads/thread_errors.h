// thread_errors.h: the exceptions of framework thread starts and joins.
//
//   catch (const zel::tasklib::thread_start_failed& e) { log(e.code(), e.errno_value()); }
#pragma once
#include "framework/core/exceptions/exceptions.h"

namespace zel::tasklib {

// "Thread start failed.": the last error of the failed start, and the runtime's errno.
class thread_start_failed : public exceptions::error {
public:
    thread_start_failed(int32_t code, int errno_value);
    int errno_value() const noexcept { return errno_value_; }

protected:
    thread_start_failed(int32_t code, const char* message, int errno_value);

private:
    int errno_value_;
};

// "Thread cannot be started during dll unloading.": the framework lives in a library whose
// exit has begun.
class thread_start_failed_dll_unload : public thread_start_failed {
public:
    thread_start_failed_dll_unload();
};

// "Thread not started yet.": a join of a thread that was never started.
class thread_not_started : public exceptions::error {
public:
    thread_not_started();
};

} // namespace zel::tasklib
