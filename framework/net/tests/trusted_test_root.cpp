// trusted_test_root.cpp: see trusted_test_root.h.
#include "framework/net/tests/trusted_test_root.h"

#include "framework/core/handles/certificate_handles.h"
#include "framework/core/handles/scoped_handles.h"

#include <wincrypt.h>

namespace zel::net::test_support {

namespace {

// Reads a certificate file as DER bytes and adds, finds or removes that certificate in the local
// machine's root store. The store functions open the store anew for each operation, and the DER
// bytes are what identifies the certificate between them. trusted_test_root ties them together:
// the constructor reads, searches and adds if needed, and the destructor removes only what its own
// object added.
constexpr LONGLONG largest_certificate_file = 1024 * 1024;

win::unique_certificate_store open_root_store() {
    return win::unique_certificate_store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
}

} // namespace

std::vector<BYTE> read_certificate_file(const std::wstring& path) {
    const win::ScopedFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // An empty file is refused here, and the upper limit keeps the casts of the size to size_t and
    // DWORD below lossless.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > largest_certificate_file) {
        return {};
    }
    std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read counts as a failure, so a truncated certificate is not passed on.
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
        return {};
    }
    DWORD length = 0;
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    // With no output buffer this call only reports the decoded length; the second call below does
    // the decoding.
    if (!CryptStringToBinaryA(text, read, CRYPT_STRING_BASE64HEADER, nullptr, &length, nullptr, nullptr)) {
        return bytes; // no PEM armour: DER
    }
    std::vector<BYTE> der(length);
    if (!CryptStringToBinaryA(text, read, CRYPT_STRING_BASE64HEADER, der.data(), &length, nullptr, nullptr)) {
        return {};
    }
    // The second call sets length to the bytes it wrote, so the vector is cut to that.
    der.resize(length);
    return der;
}

bool add_trusted_root(const std::vector<BYTE>& certificate) {
    const win::unique_certificate_store store = open_root_store();
    // The checks run from left to right, so the store is not touched for an empty certificate. An
    // entry that is already there is replaced instead of making the call fail.
    return store && !certificate.empty() &&
           CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, certificate.data(),
                                            static_cast<DWORD>(certificate.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                            nullptr);
}

namespace {

// The store's own context of the certificate, or null.
win::unique_certificate find_root(HCERTSTORE store, const std::vector<BYTE>& certificate) {
    // The search compares contexts, so the bytes are first turned into one of their own. Empty or
    // malformed bytes give no context and end in the empty result.
    const win::unique_certificate wanted(
        CertCreateCertificateContext(X509_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size())));
    if (store == nullptr || !wanted) {
        return {};
    }
    return win::unique_certificate(
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted.get(), nullptr));
}

bool is_trusted_root(const std::vector<BYTE>& certificate) {
    // The temporary store handle lives until the end of the whole expression, so the store stays
    // open during the search.
    return static_cast<bool>(find_root(open_root_store().get(), certificate));
}

} // namespace

bool remove_trusted_root(const std::vector<BYTE>& certificate) {
    const win::unique_certificate_store store = open_root_store();
    // The deletion needs the context that belongs to the store, not one built from the bytes.
    // Being declared after the store, it is also released before the store closes.
    win::unique_certificate found = find_root(store.get(), certificate);
    // Deleting frees the context, whatever the outcome.
    return found && CertDeleteCertificateFromStore(found.release());
}

trusted_test_root::trusted_test_root(const std::wstring& certificate_file)
    : certificate_(read_certificate_file(certificate_file)) {
    // A test's child process finds its parent's root there already, and leaves it to the parent.
    trusted_ = is_trusted_root(certificate_);
    // Ownership is claimed only if the root was missing and the addition succeeded, so a nested
    // process does not remove its parent's root when it ends.
    owned_ = !trusted_ && add_trusted_root(certificate_);
    trusted_ = trusted_ || owned_;
}

trusted_test_root::~trusted_test_root() {
    if (owned_) {
        remove_trusted_root(certificate_);
    }
}

} // namespace zel::net::test_support
