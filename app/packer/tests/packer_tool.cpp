// packer_tool.cpp: runs the LZMA packer on files, for the checks with xz and 7-Zip.
//
//   packer_tool compress|decompress INPUT OUTPUT
//
// Prints "error <code> <text>" and exits 1 when the packer throws; 2 on bad usage.
#include "app/packer/lzma_packer.h"
#include "framework/core/exceptions/exceptions.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: packer_tool compress|decompress INPUT OUTPUT\n", stderr);
        return 2;
    }
    const std::wstring operation = argv[1];
    try {
        zel::packers::lzma_packer packer;
        if (operation == L"compress") {
            packer.compress_file(argv[2], argv[3]);
        } else if (operation == L"decompress") {
            packer.decompress_file(argv[2], argv[3]);
        } else {
            return 2;
        }
    } catch (const zel::exceptions::error& e) {
        std::printf("error %d %s\n", static_cast<int>(e.code()), e.what());
        return 1;
    }
    return 0;
}
