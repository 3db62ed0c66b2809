// processor_count.h: how many processors this process may run on: the system's count, cut to
// the process's affinity mask (a process started on a few cores sees only those), at least 1.
//
//   const unsigned threads = zel::environment::usable_processor_count();
#pragma once

namespace zel::environment {

unsigned usable_processor_count() noexcept;

} // namespace zel::environment
