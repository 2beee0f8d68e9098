// Test certificates made at run time, so nothing secret or expiring lives in the tree.
#pragma once

#include <string>

namespace ixsim {

struct TestCertificates {
  std::string serverCertPem;
  std::string serverKeyPem;
  std::string trustPem;  // what a client must trust to accept serverCertPem
};

// hosts: the subjectAltName entries of the server certificate, e.g.
// "IP:127.0.0.1,DNS:localhost". selfSigned: the server certificate signs itself;
// otherwise a fresh test CA issues it. Throws std::runtime_error on an OpenSSL failure.
TestCertificates MakeCertificates(const std::string& hosts, bool selfSigned);

}  // namespace ixsim
