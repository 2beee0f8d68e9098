/*
 * Makes a P-256 server key and certificate in memory and returns them as PEM text, together with
 * the certificate a client has to trust. Depending on the mode, the server certificate signs
 * itself or is signed by a CA whose key is dropped when the call returns. Keys and certificates
 * are built afresh on each call, and owning pointers release the OpenSSL objects on the exception
 * path too. NewCert fills a certificate first and signs it last, since the signature covers its
 * fields and extensions.
 */
#include "tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace ixsim {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation failed");
  return key;
}

// Turns OpenSSL's textual extension syntax into an extension of cert. The context lets values such
// as "hash" and "keyid" read the keys of cert and issuer, so the public key has to be set before.
// X509_add_ext stores a copy, which is why ext is still freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtFree> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  Check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

Cert NewCert(EVP_PKEY* key, const std::string& commonName, long serial, X509* issuer,
             EVP_PKEY* issuerKey, bool ca, const std::string& hosts) {
  Cert cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // The field holds the version minus one: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour ago, so a client whose clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ixsim test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Without an issuer the certificate is its own signer. Its subject must be complete by now,
  // because that name is copied into the issuer field.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, hosts);
  }
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Every test CA bears the same name: the key identifier tells a client which one issued
  // the certificate (Wine's chain engine otherwise takes the first CA of that name).
  if (issuer != nullptr) {
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  Check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0,
        "signing failed");
  return cert;
}

std::string CertPem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  // The pointer refers to memory owned by the BIO, so the text is copied out before the BIO is
  // freed.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string KeyPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted.
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

TestCertificates MakeCertificates(const std::string& hosts, bool selfSigned) {
  TestCertificates out;
  Key serverKey = NewKey();
  if (selfSigned) {
    Cert cert = NewCert(serverKey.get(), "127.0.0.1", 1, nullptr, nullptr, false, hosts);
    out.serverCertPem = CertPem(cert.get());
    out.trustPem = out.serverCertPem;
  } else {
    Key caKey = NewKey();
    Cert ca = NewCert(caKey.get(), "ixsim test CA", 1, nullptr, nullptr, true, "");
    Cert cert = NewCert(serverKey.get(), "ixsim server", 2, ca.get(), caKey.get(), false, hosts);
    out.serverCertPem = CertPem(cert.get());
    out.trustPem = CertPem(ca.get());
  }
  out.serverKeyPem = KeyPem(serverKey.get());
  return out;
}

}  // namespace ixsim
