// description_list.h: the lines of describe mode, added from several threads at once.
//
// In describe mode the processor collects nothing and says instead what it would collect: the
// calling thread adds the custom jobs' lines and worker threads add the health and copy lines,
// in whatever order the tasks reach them.
//
//   zel::support_fwk::description_list lines;
//   zel::support_fwk::XmlProcessor processor(false, false, &lines);
//   processor.run(script, L"logs", nullptr);
//   for (const std::wstring& line : lines.lines()) show(line);
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zel::support_fwk {

class description_list {
public:
    void add(std::wstring line);
    // A copy of the lines so far, in the order they were added.
    std::vector<std::wstring> lines() const;
    size_t size() const;

private:
    mutable std::mutex lock_;
    std::vector<std::wstring> lines_;
};

} // namespace zel::support_fwk
