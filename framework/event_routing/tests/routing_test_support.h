// routing_test_support.h: gates and delivery recorders for the routing tests.
#pragma once
#include "framework/core/tests/test_threads.h"
#include "framework/event_routing/event_routing_ifc.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::event_routing::test {

// A manual-reset event a handler opens; its waits are test_event's (a hang detector, or a
// short look that it is still shut).
class gate : public test_support::test_event {
public:
    void open() const { set(); }
};

// What handlers were called with; `all_arrived` opens once `expected` calls were recorded.
class recorder {
public:
    explicit recorder(size_t expected = 1) : expected_(expected) {}

    event_handler handler(const std::string& name = "") {
        return [this, name](const std::string& path, const data_ptr& data, const routing_parameters& params) {
            record(name.empty() ? path : name + ":" + path, data, params);
        };
    }

    void record(const std::string& text, const data_ptr& data, const routing_parameters& params) {
        const std::lock_guard guard(lock_);
        calls_.push_back(text);
        last_data_ = data;
        last_params_ = params;
        threads_.push_back(GetCurrentThreadId());
        if (calls_.size() == expected_) {
            all_arrived.open();
        }
    }

    std::vector<std::string> calls() const {
        const std::lock_guard guard(lock_);
        return calls_;
    }
    routing_parameters last_params() const {
        const std::lock_guard guard(lock_);
        return last_params_;
    }
    data_ptr last_data() const {
        const std::lock_guard guard(lock_);
        return last_data_;
    }
    std::vector<DWORD> threads() const {
        const std::lock_guard guard(lock_);
        return threads_;
    }

    gate all_arrived;

private:
    mutable std::mutex lock_;
    size_t expected_;
    std::vector<std::string> calls_;
    std::vector<DWORD> threads_;
    data_ptr last_data_;
    routing_parameters last_params_;
};

// The text of the exception `action` throws ("" when it throws nothing).
inline std::string thrown_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace zel::event_routing::test
