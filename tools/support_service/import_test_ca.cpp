// import_test_ca: adds a test CA's certificate (DER or PEM file) to the local machine's "Root"
// store of the Wine prefix it runs in, so the stand-in support service's certificate chains to a
// trusted root. Exit code 0 when the store took the certificate.
//
//   wine import_test_ca.exe Z:\tmp\service\ca.der
#include "framework/net/tests/trusted_test_root.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: import_test_ca CA.der\n");
        return 2;
    }
    const std::vector<BYTE> certificate = zel::net::test_support::read_certificate_file(argv[1]);
    if (certificate.empty()) {
        std::fprintf(stderr, "import_test_ca: cannot read the certificate (%lu)\n", GetLastError());
        return 1;
    }
    if (!zel::net::test_support::add_trusted_root(certificate)) {
        std::fprintf(stderr, "import_test_ca: the Root store refused the certificate (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
