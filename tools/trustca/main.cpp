// qn_trustca.exe <certificate file>            adds the certificate to the local machine's
//                                              trusted root store
// qn_trustca.exe --remove <certificate file>   takes it out again (nothing to do when it
//                                              is not there)
// The file holds one certificate, PEM ("-----BEGIN CERTIFICATE-----") or DER; of a PEM
// file the first one counts. Meant for a throw-away Wine prefix: the certificate goes to
// the registry part of the local machine's ROOT store
// (HKLM\Software\Microsoft\SystemCertificates\Root), which Wine's chain engine, and so
// WinHTTP, trusts in every later process of the prefix. Exit code 0: done; 1: the file or
// the store refused (the reason on standard error); 2: usage.
#include <windows.h>

#include <wincrypt.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/report.h"
#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace {

using namespace qn::tools;
using qn::os::win32::unique_any;

constexpr const wchar_t* kStoreName = L"ROOT";
constexpr std::string_view kPemHeader = "-----BEGIN CERTIFICATE-----";

struct cert_store_traits {
  using type = HCERTSTORE;
  static HCERTSTORE invalid() noexcept { return nullptr; }
  static void close(HCERTSTORE store) noexcept { ::CertCloseStore(store, 0); }
};
struct cert_context_traits {
  using type = PCCERT_CONTEXT;
  static PCCERT_CONTEXT invalid() noexcept { return nullptr; }
  static void close(PCCERT_CONTEXT cert) noexcept { ::CertFreeCertificateContext(cert); }
};
using unique_cert_store = unique_any<cert_store_traits>;
using unique_cert = unique_any<cert_context_traits>;

// What went wrong, with the system's text for the last error.
[[noreturn]] void Fail(const std::wstring& what) {
  const DWORD code = ::GetLastError();
  throw std::runtime_error(
      ToUtf8(what + L": " + qn::os::win32::ToWide(qn::os::win32::SystemMessage(code))));
}

// The certificate of the file, PEM or DER.
unique_cert Load(const std::wstring& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) Fail(L"cannot read " + path);
  std::vector<BYTE> der;
  if (bytes->find(kPemHeader) != std::string::npos) {
    DWORD size = 0;
    // Only the first certificate of the file counts; text before it is skipped.
    const std::string pem = bytes->substr(bytes->find(kPemHeader));
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      Fail(path + L" is no readable PEM certificate");
    }
    der.resize(size);
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      Fail(path + L" is no readable PEM certificate");
    }
    der.resize(size);
  } else {
    der.assign(bytes->begin(), bytes->end());
  }
  unique_cert cert(::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size())));
  if (!cert) Fail(path + L" holds no certificate (PEM or DER)");
  return cert;
}

// The registry part of the store alone: what the certificate is written to, and what a
// later process reads.
unique_cert_store OpenRootStore() {
  unique_cert_store store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                          CERT_SYSTEM_STORE_LOCAL_MACHINE, kStoreName));
  if (!store) Fail(L"cannot open the local machine's ROOT store");
  return store;
}

// The store's copy of the certificate, found by its SHA-1 hash (the name of its registry
// key); empty when the store does not hold it. CERT_FIND_EXISTING would compare issuer
// and serial number only, which every test CA of the simulator shares.
unique_cert FindIn(HCERTSTORE store, PCCERT_CONTEXT cert) {
  BYTE hash[20] = {};
  DWORD size = sizeof hash;
  if (!::CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
    Fail(L"cannot compute the certificate's hash");
  }
  CRYPT_HASH_BLOB blob{size, hash};
  return unique_cert(::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH,
                                                  &blob, nullptr));
}

void Add(const std::wstring& path) {
  const unique_cert cert = Load(path);
  {
    const unique_cert_store store = OpenRootStore();
    if (!::CertAddCertificateContextToStore(store.get(), cert.get(),
                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      Fail(L"the ROOT store refused the certificate of " + path);
    }
  }
  // Read back from the registry through a store opened anew.
  if (!FindIn(OpenRootStore().get(), cert.get())) {
    ::SetLastError(ERROR_NOT_FOUND);
    Fail(L"the ROOT store did not keep the certificate of " + path);
  }
  WriteOut(L"qn_trustca: the ROOT store trusts the certificate of " + path + L"\n");
}

void Remove(const std::wstring& path) {
  const unique_cert cert = Load(path);
  {
    const unique_cert_store store = OpenRootStore();
    unique_cert found = FindIn(store.get(), cert.get());
    if (!found) {
      WriteOut(L"qn_trustca: the ROOT store does not hold the certificate of " + path + L"\n");
      return;
    }
    // CertDeleteCertificateFromStore frees the context it is given, also when it fails.
    if (!::CertDeleteCertificateFromStore(found.release())) {
      Fail(L"the ROOT store refused to remove the certificate of " + path);
    }
  }
  if (FindIn(OpenRootStore().get(), cert.get())) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    Fail(L"the ROOT store kept the certificate of " + path);
  }
  WriteOut(L"qn_trustca: removed the certificate of " + path + L" from the ROOT store\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool remove = argc == 3 && std::wstring_view(argv[1]) == L"--remove";
  if (!(argc == 2 && argv[1][0] != L'-') && !remove) {
    WriteErr(L"usage: qn_trustca [--remove] <certificate file, PEM or DER>\n");
    return 2;
  }
  try {
    if (remove) {
      Remove(argv[2]);
    } else {
      Add(argv[1]);
    }
  } catch (const std::exception& error) {
    WriteErr(L"qn_trustca: " + FromUtf8(error.what()) + L"\n");
    return 1;
  }
  return 0;
}
