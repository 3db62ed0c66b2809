// collection_run.h: the collection of one package as a unit that Cancel reaches.
//
// While a package is made, the tasks of its collection (copies, listings, health reports,
// commands) go to a task container of their own. cancel_package sets the progress pair's cancel
// flag, which the zip writer and the upload look at, and closes that container: its tasks are
// cancelled, and the programs they run are ended with everything those started. A Cancel that
// comes before the collection has begun closes the container as soon as it opens.
//
//   zel::app::collection_run run;                       // package thread
//   zel::support_fwk::XmlProcessor processor(false, hide, nullptr, run.hooks());
//   ...
//   zel::app::cancel_package();                         // window, any time
#pragma once
#include "support/collection/script/xml_processor.h"

#include "framework/tasks/queues/task_container.h"

#include <memory>

namespace zel::app {

class collection_run {
public:
    collection_run();
    // Forgets the container, closes it and waits a bounded time for tasks still in it.
    ~collection_run();
    collection_run(const collection_run&) = delete;
    collection_run& operator=(const collection_run&) = delete;

    // Processor hooks whose tasks go to this run's container.
    support_fwk::processor_hooks hooks() const;

private:
    std::shared_ptr<tasklib::task_container> container_;
};

// Sets the cancel flag and cancels the collection run in progress; any thread, never throws.
void cancel_package() noexcept;

// Cancels the collection run in progress as cancel_package does, without the cancel flag: the
// package cannot be whole any more, which is no Cancel of the user's. Any thread, never throws.
void stop_collection() noexcept;

// True once the package was cancelled.
bool package_cancelled() noexcept;

} // namespace zel::app
