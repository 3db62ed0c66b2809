// anomaly_texts.h: the texts of the anomaly reports (0x60AA0004) raised while it lives.
//
// A vectored handler copies each report's text at the moment it is raised (the raiser's text
// may be gone afterwards) and lets the report go on.
//
//   const anomaly_texts anomalies;
//   run_something();
//   EXPECT_TRUE(anomalies.contains("Thread was killed"));
#pragma once
#include "framework/core/anomaly.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

class anomaly_texts {
public:
    anomaly_texts() {
        current().store(this);
        handler_ = AddVectoredExceptionHandler(1, &record);
    }
    ~anomaly_texts() {
        RemoveVectoredExceptionHandler(handler_);
        current().store(nullptr);
    }
    anomaly_texts(const anomaly_texts&) = delete;
    anomaly_texts& operator=(const anomaly_texts&) = delete;

    std::vector<std::string> texts() const {
        const std::lock_guard guard(lock_);
        return texts_;
    }

    bool contains(const std::string& text) const {
        const std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

private:
    static std::atomic<anomaly_texts*>& current() {
        static std::atomic<anomaly_texts*> instance{nullptr};
        return instance;
    }

    static LONG CALLBACK record(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
        anomaly_texts* self = current().load();
        if (self != nullptr && r->ExceptionCode == main::anomaly_exception_code && r->NumberParameters >= 2) {
            const auto* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
            const std::lock_guard guard(self->lock_);
            self->texts_.emplace_back(text != nullptr ? std::string(text, r->ExceptionInformation[0]) : std::string());
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* handler_ = nullptr;
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
};

} // namespace zel::test_support
