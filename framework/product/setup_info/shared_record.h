// shared_record.h: the process's one loaded SetupInfo, loaded once and waited for within a bound.
//
// The first caller starts the load on a thread of its own (tasklib::run_step_within); every
// caller, the first included, waits for it at most its bound. A caller whose bound passes first
// gets a record that is not loaded (loaded and in_time false, every field empty), so a load
// that hangs (setup.ini on a network path, a disk that does not answer the fingerprint's
// queries) holds nobody beyond the bound, whoever started it; the load goes on by itself, and
// its record, once it comes, is every later caller's. A load that throws is thrown to the caller
// that started it and made again by the next.
//
//   zel::setup_info::detail::shared_record record([] { ...; return loaded; });
//   const std::shared_ptr<SetupInfoHolder> setup = record.get(std::chrono::seconds(15));
#pragma once
#include "framework/product/setup_info/setup_info.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zel::setup_info::detail {

class shared_record {
public:
    using loader = std::function<std::shared_ptr<SetupInfoHolder>()>;

    explicit shared_record(loader load);
    shared_record(const shared_record&) = delete;
    shared_record& operator=(const shared_record&) = delete;

    std::shared_ptr<SetupInfoHolder> get(std::chrono::milliseconds bound);

private:
    // Shared with the load's thread, which may outlive every caller's wait.
    struct state {
        std::mutex lock;
        std::condition_variable ended;
        std::shared_ptr<SetupInfoHolder> record;
        bool under_way = false;
    };

    loader load_;
    std::shared_ptr<state> state_ = std::make_shared<state>();
};

} // namespace zel::setup_info::detail
