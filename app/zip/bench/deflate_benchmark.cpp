// deflate_benchmark.cpp: compresses each file with this deflate at level 8 and with zlib at
// level 8 (raw deflate, window bits -15, memory level 8), both in memory in this process, and
// prints both sizes, both speeds and their ratios per file and in total.
//
//   deflate_benchmark [repeat=N] [compare=portable|sse2] FILE...
//
// compare= forces one match comparison of this deflate; without it the processor's features
// choose, as in the product. The first line names the comparison in use.
// The two compressors take turns, N rounds per file (default 1); each one's fastest round counts.
// Times are the thread's CPU time (user and kernel), which other load on the machine disturbs
// far less than the wall clock. That clock advances in steps of 10 ms or more, so a round
// compresses the file as many times as it takes to fill a second and counts the
// time per compression. Speeds are MB/s (10^6 bytes of input per second). Every stream
// of this deflate is checked by inflating it with zlib. Exit code 1 when one does not
// round-trip.
#include "app/zip/deflate/deflate_compressor.h"
#include "app/zip/tests/deflate_test_support.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/string_conversion.h"
#include "framework/hashing/crypto_context.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <zlib.h>

namespace {

class counting_sink : public zel::zip::deflate_sink {
public:
    bool write(const uint8_t* data, uint32_t count) override {
        if (keep) {
            bytes.append(reinterpret_cast<const char*>(data), count);
        }
        size += count;
        return true;
    }
    bool keep = false;
    std::string bytes;
    uint64_t size = 0;
};

double now_seconds() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto units = [](const FILETIME& t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; };
    return static_cast<double>(units(kernel) + units(user)) / 1e7;
}

struct run {
    uint64_t size = 0;
    double seconds = 1e30;
};

// One round of compress(): repeated until a second has passed; keeps the best time
// per compression and the size compress() returns.
template <class Compress>
void time_round(run& best, Compress compress) {
    const double start = now_seconds();
    double elapsed = 0;
    int count = 0;
    do {
        best.size = compress();
        ++count;
        elapsed = now_seconds() - start;
    } while (elapsed < 1.0);
    best.seconds = std::min(best.seconds, elapsed / count);
}

// One round of this deflate with the given comparison; keeps the first stream when asked.
void ours(zel::zip::deflate::compare_path path, zel::zip::DeflateState& state, const std::string& input, run& best,
          std::string* stream) {
    std::vector<uint8_t> buffer(16 * 1024);
    const std::atomic<uint8_t> not_cancelled{0};
    time_round(best, [&] {
        zel::zip::test_support::memory_source source(input);
        counting_sink sink;
        sink.keep = stream != nullptr;
        zel::zip::deflate::deflate_stream_using(path, state, zel::zip::archive_deflate_level, source, sink, buffer,
                                                not_cancelled);
        if (stream != nullptr) {
            *stream = std::move(sink.bytes);
            stream = nullptr;
        }
        return sink.size;
    });
}

// One round of zlib at level 8, raw deflate.
void zlib_level8(const std::string& input, run& best) {
    std::vector<Bytef> output(compressBound(static_cast<uLong>(input.size())) + 1024);
    time_round(best, [&] {
        z_stream z{};
        deflateInit2(&z, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = static_cast<uInt>(input.size());
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        deflate(&z, Z_FINISH);
        const uint64_t size = z.total_out;
        deflateEnd(&z);
        return size;
    });
}

double megabytes_per_second(uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

void print_row(const std::string& label, uint64_t input, const run& a, const run& b) {
    const std::string line = zel::format(
        "%-14s %11llu  ours %10llu (%6.2f%%) %7.2f MB/s  zlib8 %10llu (%6.2f%%) %7.2f MB/s  size %.5f  speed %.3f\n",
        label.c_str(), static_cast<unsigned long long>(input), static_cast<unsigned long long>(a.size),
        100.0 * static_cast<double>(a.size) / static_cast<double>(std::max<uint64_t>(input, 1)),
        megabytes_per_second(input, a.seconds), static_cast<unsigned long long>(b.size),
        100.0 * static_cast<double>(b.size) / static_cast<double>(std::max<uint64_t>(input, 1)),
        megabytes_per_second(input, b.seconds), static_cast<double>(a.size) / static_cast<double>(b.size),
        b.seconds / a.seconds);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using zel::zip::deflate::compare_path;
    int repeat = 1;
    zel::crypto::ensure_context();
    compare_path path = zel::zip::deflate::compare_path_for(zel::crypto::context().features);
    std::vector<std::wstring> files;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument.rfind(L"repeat=", 0) == 0) {
            repeat = std::max(1, std::stoi(argument.substr(7)));
        } else if (argument == L"compare=portable" || argument == L"compare=sse2") {
            path = argument == L"compare=sse2" ? compare_path::sse2 : compare_path::portable;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::fputs("usage: deflate_benchmark [repeat=N] [compare=portable|sse2] FILE...\n", stderr);
        return 2;
    }
    std::printf("match comparison: %s\n", path == compare_path::sse2 ? "sse2" : "portable");
    auto state = std::make_unique<zel::zip::DeflateState>();
    uint64_t total_input = 0;
    run total_ours{0, 0};
    run total_zlib{0, 0};
    bool all_round_trip = true;
    for (const std::wstring& file : files) {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string stream;
        run a;
        run b;
        for (int round = 0; round < repeat; ++round) {
            ours(path, *state, input, a, round == 0 ? &stream : nullptr);
            zlib_level8(input, b);
        }
        if (zel::zip::test_support::inflate_raw(stream) != input) {
            all_round_trip = false;
            std::fputs(("round trip FAILED: " + zel::to_narrow(file) + "\n").c_str(), stdout);
        }
        print_row(std::filesystem::path(file).filename().string(), input.size(), a, b);
        total_input += input.size();
        total_ours.size += a.size;
        total_ours.seconds += a.seconds;
        total_zlib.size += b.size;
        total_zlib.seconds += b.seconds;
    }
    print_row("total", total_input, total_ours, total_zlib);
    return all_round_trip ? 0 : 1;
}
