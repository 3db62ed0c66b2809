// package_recorder.h: stands in for the package while it lives, recording every file the
// collection engine adds (the archive name and the source), optionally keeping a copy of its
// bytes.
//
//   package_recorder package;
//   zel::support_fwk::Files::copyFiles(request, nullptr);
//   EXPECT_EQ(package.archive_names(), (std::vector<std::wstring>{L"Temp\\a.txt"}));
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace collection_test {

struct packed_file {
    std::wstring archive_name; // archive folder followed by the name
    std::wstring source;
    bool copy_first = false;
    std::string content;       // the source's bytes when they were read
    std::optional<std::wstring> source_folder; // none for a file the package's own work wrote
};

class package_recorder {
public:
    // keep_content: read each source's bytes when it is added (it may be deleted right after).
    explicit package_recorder(bool keep_content = false);
    ~package_recorder();
    package_recorder(const package_recorder&) = delete;
    package_recorder& operator=(const package_recorder&) = delete;

    std::vector<packed_file> files() const;
    std::vector<std::wstring> archive_names() const;
    std::vector<std::wstring> sources() const;
};

} // namespace collection_test
