// test_stopper.cpp: see test_stopper.h.
#include "framework/net_diag/stopper/test_stopper.h"

namespace zel::net_diag {

test_stopper::~test_stopper() {
    try {
        callbacks_.call_all();
    } catch (...) {
        // A destructor has nobody to report to; the test's own result stands.
    }
}

std::shared_ptr<registrator_intf> test_stopper::register_callback(std::function<void()> callback) {
    const std::lock_guard lock(stop_mutex_);
    if (stopped_.load()) {
        callback();
    }
    return std::make_shared<registration_token>(callbacks_.add(std::move(callback)));
}

void test_stopper::stop() {
    const std::lock_guard lock(stop_mutex_);
    stopped_.store(true);
    callbacks_.call_all();
}

} // namespace zel::net_diag
