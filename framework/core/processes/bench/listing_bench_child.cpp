// listing_bench_child.cpp: a process that only waits, for the process listing's benchmark.
//
//   listing_bench_child.exe <event name>
//
// Waits until the named event is set, and at most 20 minutes, so a benchmark that died never
// leaves it behind for long.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 2;
    }
    const HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
    if (go == nullptr) {
        return 1;
    }
    WaitForSingleObject(go, 20 * 60 * 1000);
    CloseHandle(go);
    return 0;
}
