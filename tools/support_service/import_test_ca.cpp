// import_test_ca: adds a test CA's certificate (DER file) to the local machine's "Root" store of
// the Wine prefix it runs in, so the stand-in support service's certificate chains to a trusted
// root. Exit code 0 when the store holds the certificate afterwards.
//
//   wine import_test_ca.exe Z:\tmp\service\ca.der
#include "framework/core/handles/scoped_handles.h"

#include <cstdio>
#include <vector>

#include <windows.h>
#include <wincrypt.h>

namespace {

bool read_file(const wchar_t* path, std::vector<BYTE>& bytes) {
    zel::win::ScopedFileHandle file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 1024 * 1024) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
           read == bytes.size();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: import_test_ca CA.der\n");
        return 2;
    }
    std::vector<BYTE> certificate;
    if (!read_file(argv[1], certificate)) {
        std::fprintf(stderr, "import_test_ca: cannot read the certificate (%lu)\n", GetLastError());
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) {
        std::fprintf(stderr, "import_test_ca: cannot open the Root store (%lu)\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, certificate.data(),
                                                        static_cast<DWORD>(certificate.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "import_test_ca: the store refused the certificate (%lu)\n", error);
        return 1;
    }
    return 0;
}
