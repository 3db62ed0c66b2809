// anomaly_recorder.h: sees the anomaly reports (0x60AA0004) raised while it lives.
//
// A vectored handler registered first records the arguments of every anomaly report, and a
// copy of its text taken at that moment (the raiser's text may be gone afterwards), and lets
// the report go on; the raiser continues as usual.
//
//   const anomaly_recorder anomalies;
//   run_something();
//   ASSERT_EQ(anomalies.reports().size(), 1u);
//   EXPECT_TRUE(anomalies.contains("Thread was killed"));
#pragma once
#include "framework/core/exceptions/anomaly.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

class anomaly_recorder {
public:
    using arguments = std::vector<ULONG_PTR>;

    anomaly_recorder() {
        current().store(this);
        handler_ = AddVectoredExceptionHandler(1, &record);
    }
    ~anomaly_recorder() {
        RemoveVectoredExceptionHandler(handler_);
        current().store(nullptr);
    }
    anomaly_recorder(const anomaly_recorder&) = delete;
    anomaly_recorder& operator=(const anomaly_recorder&) = delete;

    std::vector<arguments> reports() const {
        const std::lock_guard lock(lock_);
        return reports_;
    }

    // The texts of the reports, in order ("" for a report without one).
    std::vector<std::string> texts() const {
        const std::lock_guard lock(lock_);
        return texts_;
    }

    bool contains(const std::string& text) const {
        const std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

private:
    static std::atomic<anomaly_recorder*>& current() {
        static std::atomic<anomaly_recorder*> recorder{nullptr};
        return recorder;
    }

    static LONG CALLBACK record(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
        anomaly_recorder* recorder = current().load();
        if (recorder != nullptr && r->ExceptionCode == main::anomaly_exception_code) {
            const bool has_text = r->NumberParameters >= 2 && r->ExceptionInformation[1] != 0;
            const std::lock_guard lock(recorder->lock_);
            recorder->reports_.emplace_back(r->ExceptionInformation, r->ExceptionInformation + r->NumberParameters);
            recorder->texts_.emplace_back(
                has_text ? std::string(reinterpret_cast<const char*>(r->ExceptionInformation[1]), r->ExceptionInformation[0])
                         : std::string());
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* handler_ = nullptr;
    mutable std::mutex lock_;
    std::vector<arguments> reports_;
    std::vector<std::string> texts_;
};

} // namespace zel::test_support
