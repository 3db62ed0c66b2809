// runner_child.cpp: a small child program for the process runner's tests.
//
// Arguments: the number of bytes to write to the standard output, the milliseconds to sleep
// afterwards (with the output still open) and the exit code. Byte i is i % 251, so a reader can
// tell lost, doubled or reordered bytes.
//
//   runner_child.exe 300000 0 7
#include <cwchar>
#include <vector>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        return 100;
    }
    const unsigned long count = std::wcstoul(argv[1], nullptr, 10);
    const unsigned long sleep_ms = std::wcstoul(argv[2], nullptr, 10);
    const unsigned long exit_code = std::wcstoul(argv[3], nullptr, 10);

    std::vector<unsigned char> bytes(count);
    for (unsigned long index = 0; index < count; ++index) {
        bytes[index] = static_cast<unsigned char>(index % 251);
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    for (unsigned long done = 0; done < count;) {
        DWORD written = 0;
        if (!WriteFile(output, bytes.data() + done, count - done, &written, nullptr) || written == 0) {
            return 101;
        }
        done += written;
    }
    Sleep(sleep_ms);
    return static_cast<int>(exit_code);
}
