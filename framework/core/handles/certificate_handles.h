// certificate_handles.h: owners of CryptoAPI certificate objects: a certificate context, a
// certificate chain, a certificate store. Header only; whoever uses it links crypt32.
//
//   zel::win::unique_certificate certificate(CertCreateCertificateContext(X509_ASN_ENCODING, der, size));
//   zel::win::unique_certificate_chain chain(found_chain);          // CertFreeCertificateChain
//   zel::win::unique_certificate_store root(CertOpenStore(...));     // CertCloseStore
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <windows.h>
#include <wincrypt.h>

namespace zel::win {

struct certificate_traits {
    using handle_type = PCCERT_CONTEXT;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { CertFreeCertificateContext(handle); }
};

struct certificate_chain_traits {
    using handle_type = PCCERT_CHAIN_CONTEXT;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { CertFreeCertificateChain(handle); }
};

struct certificate_store_traits {
    using handle_type = HCERTSTORE;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { CertCloseStore(handle, 0); }
};

using unique_certificate = basic_unique_handle<certificate_traits>;
using unique_certificate_chain = basic_unique_handle<certificate_chain_traits>;
using unique_certificate_store = basic_unique_handle<certificate_store_traits>;

} // namespace zel::win
