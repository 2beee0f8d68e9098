// HTTPS against a real TLS server: `openssl s_server` with a certificate made for the
// test, serving prepared answers from files. Host only; without the openssl tool the
// tests fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/text.h"
#include "loopback_server.h"
#include "os/host/http_curl.h"
#include "os/http.h"

namespace qn::httptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One TCP connect without a TLS handshake, closed at once; it tells only whether something listens
// on the port.
bool Accepts(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(s);
  return connected;
}

// Gives each test its own directory, certificate and openssl server process. CurlTransport is used
// directly because its constructor takes the certificate file to trust.
class Https : public ::testing::Test {
 protected:
  // The order matters: the redirect file contains the port, and key, certificate and answers must
  // exist before the server starts. A failed ASSERT skips the test body, but TearDown still runs
  // and must cope with a half-made set-up.
  void SetUp() override {
    // mkdtemp writes the generated name into this array, so it cannot be a pointer to a literal.
    char pattern[] = "/tmp/qn-https-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A self-signed certificate for 127.0.0.1 only, which is also its own CA.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=critical,CA:TRUE"
        " -keyout '" +
        (dir_ / "key.pem").string() + "' -out '" + Cert() + "' >/dev/null 2>&1";
    // The test run installs openssl: a missing tool is a broken set-up, not a reason to
    // leave HTTPS unchecked.
    ASSERT_EQ(std::system(make.c_str()), 0)
        << "openssl could not make a certificate; is the openssl tool installed?";
    port_ = UnusedPort();
    // With -HTTP, s_server sends the file named in the path as it is, so the file holds status
    // line and headers too. The temporary stream is closed at the end of the statement, which puts
    // the whole file on disk.
    std::ofstream(dir_ / "ok", std::ios::binary)
        << "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::ofstream(dir_ / "down", std::ios::binary)
        << "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" << port_
        << "/ok\r\nContent-Length: 0\r\n\r\n";
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      // The server looks up both the answers and cert.pem and key.pem relative to its working
      // directory. _exit keeps the forked child from running the test program's exit handlers.
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-HTTP", "-accept", accept.c_str(),
               "-cert", "cert.pem", "-key", "key.pem", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits up to 5 s (100 times 50 ms) for the server to listen.
    for (int i = 0; i < 100 && !Accepts(port_); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Accepts(port_)) << "openssl s_server does not listen on port " << port_;
  }

  void TearDown() override {
    // The check is vital: kill with -1 would signal every process this user may signal. The server
    // is stopped and reaped before its directory goes.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Cert() const { return (dir_ / "cert.pem").string(); }
  String Url(const std::string& host, const std::string& path) const {
    return FromUtf8("https://" + host + ":" + std::to_string(port_) + path);
  }

  // Returns the error message, or a fixed text when nothing was thrown. The callers search for a
  // German phrase which that text lacks, so a missing error fails the test.
  static std::string Fails(os::HttpTransport& transport, const os::HttpRequest& request) {
    try {
      transport.OpenSession(os::HttpLimits{})->Send(request);
    } catch (const os::HttpError& error) {
      return Utf16ToUtf8Lenient(error.Message());
    }
    return "no HttpError";
  }

  fs::path dir_;
  std::uint16_t port_ = 0;
  // Stays -1 until fork succeeds; TearDown relies on it.
  pid_t server_ = -1;
};

os::HttpRequest Get(String url) {
  os::HttpRequest request;
  request.url = std::move(url);
  return request;
}

TEST_F(Https, TrustedCertificateIsAccepted) {
  os::host::CurlTransport transport(Cert());
  const auto response = transport.OpenSession(os::HttpLimits{})->Send(Get(Url("127.0.0.1", "/ok")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
}

TEST_F(Https, UntrustedOrMismatchedCertificateIsRefused) {
  // Built without the certificate file, so nothing vouches for the self-signed certificate.
  os::host::CurlTransport system;
  EXPECT_NE(Fails(system, Get(Url("127.0.0.1", "/ok"))).find("TLS/Zertifikat"), std::string::npos);
  // Trusted, but made for 127.0.0.1 and not for this name.
  os::host::CurlTransport trusting(Cert());
  EXPECT_NE(Fails(trusting, Get(Url("localhost", "/ok"))).find("TLS/Zertifikat"),
            std::string::npos);
}

TEST_F(Https, RedirectToPlainHttpIsRefused) {
  os::host::CurlTransport transport(Cert());
  auto request = Get(Url("127.0.0.1", "/down"));
  // Shows first that the redirect itself arrives over HTTPS, so the failure below comes from
  // following it.
  EXPECT_EQ(transport.OpenSession(os::HttpLimits{})->Send(request).status, 302);
  request.followRedirects = true;
  EXPECT_NE(Fails(transport, request).find("von https auf http abgelehnt"), std::string::npos);
}

}  // namespace
}  // namespace qn::httptest
