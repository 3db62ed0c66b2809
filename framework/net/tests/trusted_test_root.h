// trusted_test_root.h: a stand-in's test CA as a trusted root of the prefix it runs in.
//
// The libcurl requests verify the server's certificate with the system's chain engine, so the
// stand-ins' certificates are trusted only through a root of the local machine's "Root" store.
// It is added through the store's registry provider: under Wine the system store takes an
// addition but forgets a removal. trusted_test_root adds a certificate for its own life (the
// tests' run) and removes it again, unless it was there already (a test's child process finds
// its parent's); import_test_ca adds one for good.
//
//   const zel::net::test_support::trusted_test_root root(L"Z:\\tmp\\standin\\ca.pem");
//   ASSERT_TRUE(root.trusted());
#pragma once
#include <string>
#include <vector>

#include <windows.h>

namespace zel::net::test_support {

// The DER bytes of a certificate file, PEM or DER; empty when it cannot be read.
std::vector<BYTE> read_certificate_file(const std::wstring& path);

// Adds or removes the DER certificate in the local machine's "Root" store; false when the store
// cannot be opened or refuses.
bool add_trusted_root(const std::vector<BYTE>& certificate);
bool remove_trusted_root(const std::vector<BYTE>& certificate);

class trusted_test_root {
public:
    explicit trusted_test_root(const std::wstring& certificate_file);
    ~trusted_test_root();
    trusted_test_root(const trusted_test_root&) = delete;
    trusted_test_root& operator=(const trusted_test_root&) = delete;

    // Whether the certificate is a trusted root now.
    bool trusted() const noexcept { return trusted_; }

private:
    std::vector<BYTE> certificate_;
    bool trusted_ = false;
    bool owned_ = false; // added here, so removed here
};

} // namespace zel::net::test_support
