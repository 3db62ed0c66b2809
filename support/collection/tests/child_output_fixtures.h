// child_output_fixtures.h: what the tests of programs' outputs set and read around a run: the
// free space that every output's volume shows, and the package's marks.
//
//   const collection_test::free_space_reading low(4096);
//   const collection_test::package_marks marks;
//   run_the_item();
//   EXPECT_TRUE(marks.disk_full());
#pragma once
#include "support/collection/child_output.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_own_files.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace collection_test {

// Every volume shows these free bytes while it lives.
class free_space_reading {
public:
    explicit free_space_reading(uint64_t free_bytes) {
        shown().store(free_bytes);
        zel::support_fwk::set_free_space_reader(&read);
    }
    ~free_space_reading() { zel::support_fwk::set_free_space_reader(nullptr); }
    free_space_reading(const free_space_reading&) = delete;
    free_space_reading& operator=(const free_space_reading&) = delete;

private:
    static std::atomic<uint64_t>& shown() {
        static std::atomic<uint64_t> bytes{0};
        return bytes;
    }
    static std::optional<uint64_t> read(const std::wstring&) { return shown().load(); }
};

// The package's full-disk and own-file marks, cleared when it is made and when it goes.
class package_marks {
public:
    package_marks() { clear(); }
    ~package_marks() { clear(); }
    package_marks(const package_marks&) = delete;
    package_marks& operator=(const package_marks&) = delete;

    static void clear() {
        zel::support_fwk::clear_package_disk_full();
        zel::support_fwk::clear_package_lacks_own_file();
    }
    bool disk_full() const { return zel::support_fwk::package_disk_full(); }
    bool lacks_own_file() const { return zel::support_fwk::package_lacks_own_file(); }
};

} // namespace collection_test
