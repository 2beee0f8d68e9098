/*
 * Makes the simulator misbehave on purpose and checks what a client then receives. Most tests arm
 * a rule on the fixture's server and read the reply through RawConnection, whose partial results
 * make cut-off, silent and slow replies visible. libcurl takes over for the unending reply and for
 * certificate checks. The last test runs the simulator as a separate process, learns its ports
 * from its output and ends it with a signal. A rule armed without ":once" stays in force, so tests
 * that go on to expect normal replies use ":once" or clear the faults.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ixsim_fixture.h"

namespace ixsim_test {
namespace {

using namespace std::chrono_literals;
using ixsim::FaultKind;
using ixsim::ParseFaultRule;

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

class FaultTest : public SimTest {
 protected:
  // Arms rule and sends one request on a fresh connection, so a fault that closes or stalls the
  // stream cannot affect the next call. wsdl chooses between fetching the description and posting
  // a login. The timeout bounds the wait for a reply that never completes.
  HttpReply Arm(const std::string& rule, bool wsdl, std::chrono::milliseconds timeout = 10s) {
    server_->ArmFault(ParseFaultRule(rule));
    RawConnection c(server_->Port());
    return wsdl ? c.Get(Base() + "ix?WSDL", timeout) : c.Post(Base() + "ix", LoginBody(), timeout);
  }
};

TEST(FaultRuleTest, ParsesKindParameterTargetAndOnce) {
  ixsim::FaultRule f = ParseFaultRule("trickle=0.25@wsdl:once");
  EXPECT_EQ(f.kind, FaultKind::kTrickle);
  EXPECT_DOUBLE_EQ(f.param, 0.25);
  EXPECT_EQ(f.target, "wsdl");
  EXPECT_TRUE(f.once);
  ixsim::FaultRule g = ParseFaultRule("href-cycle");
  EXPECT_EQ(g.kind, FaultKind::kHrefCycle);
  EXPECT_TRUE(g.target.empty());
  EXPECT_FALSE(g.once);
  // A hostile fault text is a megabyte unless the rule gives its size.
  EXPECT_DOUBLE_EQ(ParseFaultRule("hostile-fault@login").param, 1024.0 * 1024.0);
  EXPECT_DOUBLE_EQ(ParseFaultRule("hostile-fault=5000").param, 5000.0);
  EXPECT_EQ(ParseFaultRule("endless@wsdl").kind, FaultKind::kEndless);
  // In turn: an unknown kind, a parameter that is no number, an empty target after "@", and a
  // negative parameter.
  for (const char* bad : {"boom", "trickle=x", "http500@", "trickle=-1"}) {
    EXPECT_THROW(ParseFaultRule(bad), std::invalid_argument) << bad;
  }
}

TEST_F(FaultTest, HttpLevelFaultsOnTheWire) {
  HttpReply r = Arm("http500:once", false);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<html>"), std::string::npos);

  r = Arm("empty:once", false);
  EXPECT_EQ(r.status, 200);
  // The optional must hold 0; a reply without the header would fail here.
  EXPECT_EQ(r.ContentLength(), 0u);
  EXPECT_TRUE(r.body.empty());

  r = Arm("nonxml:once", true);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("content-type"), "text/xml; charset=utf-8");
  EXPECT_FALSE(SoapReply(r.body).Ok());

  // The header promises more bytes than arrive. The server's close ends the read, so this does not
  // run into the timeout.
  r = Arm("truncated:once", true);
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.complete);
  EXPECT_TRUE(r.closed);
  EXPECT_GT(*r.ContentLength(), r.body.size());

  r = Arm("redirect:once", true);
  EXPECT_EQ(r.status, 302);
  const std::string location =
      "http://127.0.0.1:" + std::to_string(server_->Port()) + "/redirected/ix-demo/ix?WSDL";
  EXPECT_EQ(r.Header("location"), location);
  // The client does not follow redirects itself, so the new location is fetched by hand.
  RawConnection follow(server_->Port());
  HttpReply moved = follow.Get("/redirected/ix-demo/ix?WSDL");
  EXPECT_EQ(moved.status, 200);
  EXPECT_NE(moved.body.find("IXServicePortIFPort"), std::string::npos);

  // Every one of them was armed once: the service answers normally again.
  EXPECT_EQ(Arm("http500@wsdl:once", false).status, 200);
}

// Without ":once" the rule hits both logins and lasts until ClearFaults. All requests share one
// connection, so the error page must not close it.
TEST_F(FaultTest, FaultsApplyOnceOrToEveryMatchingRequest) {
  server_->ArmFault(ParseFaultRule("http500@login"));
  RawConnection c(server_->Port());
  EXPECT_EQ(c.Get(Base() + "ix?WSDL").status, 200) << "the target is login only";
  EXPECT_EQ(c.Post(Base() + "ix", LoginBody()).status, 500);
  EXPECT_EQ(c.Post(Base() + "ix", LoginBody()).status, 500);
  server_->ClearFaults();
  EXPECT_EQ(c.Post(Base() + "ix", LoginBody()).status, 200);
}

TEST_F(FaultTest, DoctypeInDescriptionAndReply) {
  for (bool wsdl : {true, false}) {
    HttpReply r = Arm("doctype:once", wsdl);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<!DOCTYPE"), std::string::npos);
    EXPECT_TRUE(r.body.starts_with("<?xml")) << "the DOCTYPE follows the declaration";
  }
}

TEST_F(FaultTest, HangSendsHeadersThenNothing) {
  server_->ArmFault(ParseFaultRule("hang@wsdl:once"));
  RawConnection c(server_->Port());
  // The server never sends the body, so Receive gives up after 400 ms and returns the head alone.
  HttpReply r = c.Get(Base() + "ix?WSDL", 400ms);
  EXPECT_EQ(r.status, 200);
  EXPECT_GT(*r.ContentLength(), 0u);
  EXPECT_TRUE(r.body.empty());
  // Tells silence on an open connection apart from an early close.
  EXPECT_FALSE(r.closed);
  // Stopping must not wait for the client to give up.
  auto start = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(c.PeerClosed(1s));
}

TEST_F(FaultTest, TrickleSendsOneByteAtATime) {
  server_->ArmFault(ParseFaultRule("trickle=0.1@wsdl:once"));
  RawConnection c(server_->Port());
  HttpReply r = c.Get(Base() + "ix?WSDL", 450ms);
  EXPECT_EQ(r.status, 200);
  EXPECT_GE(r.body.size(), 1u);
  // With one byte every 0.1 s starting at once, sends at 0, 100, 200, 300 and 400 ms fit into the
  // 450 ms window, which makes five the upper bound.
  EXPECT_LE(r.body.size(), 5u);
  EXPECT_FALSE(r.complete);
  // The comparison runs backwards on purpose: what arrived must be a prefix of the six characters,
  // which cover the five bytes allowed.
  EXPECT_TRUE(std::string("<?xml ").starts_with(r.body));
}

TEST_F(FaultTest, HostileFaultTextIsAWellFormedMegabyteOfUnwantedCharacters) {
  HttpReply r = Arm("hostile-fault:once", false);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.complete);
  const SoapReply reply(r.body);
  // FaultString returns the text after the parser has undone one level of escaping, so the
  // "<b>&amp;</b>" looked for below is literal text, not markup.
  const std::string text = reply.FaultString();
  EXPECT_GE(text.size(), 1024u * 1024u);
  for (const char* unwanted :
       {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
        "\u2067", "\u2068", "\u2069", "\u2028", "\xC2\x85", "\x7F", "\t", "\n", "<b>&amp;</b>"}) {
    EXPECT_NE(text.find(unwanted), std::string::npos) << unwanted;
  }

  // A smaller text when asked, and only for SOAP calls: the description stays as it is.
  server_->ArmFault(ParseFaultRule("hostile-fault=5000"));
  RawConnection c(server_->Port());
  EXPECT_EQ(c.Get(Base() + "ix?WSDL").status, 200);
  const std::string small = SoapReply(c.Post(Base() + "ix", LoginBody()).body).FaultString();
  EXPECT_GE(small.size(), 5000u);
  // The text may run past the requested 5000 bytes, but by less than 200.
  EXPECT_LT(small.size(), 5200u);
}

TEST_F(FaultTest, EndlessSendsChunksUntilTheClientGivesUp) {
  server_->ArmFault(ParseFaultRule("endless@wsdl"));
  // Receive handles only bodies sized by Content-Length, so libcurl does the chunk decoding here.
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  struct Received {
    std::string head;  // the first bytes of the body
    size_t bytes = 0;
  } received;
  // 8 MiB, or 8388608 bytes, after which the callback stops the transfer.
  constexpr size_t kEnough = 8u * 1024u * 1024u;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server_->Port()) + Base() + "ix?WSDL";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 20000L);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs.
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
        auto& r = *static_cast<Received*>(out);
        // Keeps the first 64 bytes at most, even when they come in several calls.
        if (r.head.size() < 64) r.head.append(data, std::min(size * n, 64 - r.head.size()));
        r.bytes += size * n;
        return r.bytes >= kEnough ? size_t{0} : size * n;  // 0 ends the transfer
      });
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
  // A reply that ended would give CURLE_OK and a stalled one a timeout, so the write error shows
  // that the data kept coming until the callback refused it.
  EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_WRITE_ERROR) << "the reply has no end";
  EXPECT_GE(received.bytes, kEnough);
  EXPECT_TRUE(received.head.starts_with("<?xml ")) << "the description comes first";
  // Stopping must not wait for a client that stopped reading.
  const auto start = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(FaultTest, HrefDefectsInReplies) {
  auto refs = [](const std::string& body) {
    // (id, first href inside) of every multiRef, in order.
    std::vector<std::pair<std::string, std::string>> out;
    // The opening text <multiRef id=" is 14 characters long, so the id starts at at + 14. Likewise
    // href="# is 7 long. An element with id id0 whose first reference is #id3 yields the pair
    // (id0, id3).
    for (size_t at = body.find("<multiRef id=\""); at != std::string::npos;
         at = body.find("<multiRef id=\"", at + 1)) {
      size_t idEnd = body.find('"', at + 14);
      std::string id = body.substr(at + 14, idEnd - at - 14);
      size_t end = body.find("</multiRef>", at);
      size_t href = body.find("href=\"#", at);
      // An href found past the closing tag belongs to a later element, and npos is never below
      // end; both give an empty string.
      out.emplace_back(
          id, href < end ? body.substr(href + 7, body.find('"', href + 7) - href - 7) : "");
    }
    return out;
  };
  auto self = refs(Arm("href-self:once", false).body);
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], std::make_pair(std::string("id0"), std::string("id0")));

  auto cycle = refs(Arm("href-cycle:once", false).body);
  ASSERT_GE(cycle.size(), 2u);
  // The first multiRef is the result, id0. Its first reference names the twin, which must be
  // another element that refers back to id0; otherwise this would be the self reference tested
  // above.
  const std::string twin = cycle[0].second;
  bool back = false;
  for (const auto& [id, href] : cycle) back = back || (id == twin && href == "id0");
  EXPECT_NE(twin, "id0");
  EXPECT_TRUE(back) << "the twin points back at the result";

  std::string dangling = Arm("href-dangling:once", false).body;
  // The id must occur as a reference and, on the next line, nowhere as a definition.
  EXPECT_NE(dangling.find("href=\"#id9999\""), std::string::npos);
  EXPECT_EQ(dangling.find("id=\"id9999\""), std::string::npos);

  std::string huge = Arm("huge-array:once", false).body;
  // Checks the declared length, not the number of items sent.
  EXPECT_NE(huge.find("soapenc:arrayType=\"xsd:int[2000000000]\""), std::string::npos);
}

TEST_F(FaultTest, DelayHoldsEveryReply) {
  server_->SetDelayMs(200);
  RawConnection c(server_->Port());
  // The clock starts before the request goes out, so the measured time cannot come out shorter
  // than the server's delay.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.Get(Base() + "ix?WSDL").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST_F(FaultTest, CountsConnectionsAndRequests) {
  {
    RawConnection c(server_->Port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Get(Base() + "ix?WSDL").status, 200);
    // A false result means that the full 50 ms passed without an end of stream.
    EXPECT_FALSE(c.PeerClosed(50ms)) << "keep-alive";
  }
  RawConnection closing(server_->Port());
  // Written by hand because Get sends no Connection header.
  closing.Send("GET /ix-demo/ix?WSDL HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  HttpReply r = closing.Receive();
  EXPECT_EQ(r.Header("connection"), "close");
  EXPECT_TRUE(closing.PeerClosed(2s));
  RawConnection other(server_->Port());
  EXPECT_EQ(other.Get("/elsewhere").status, 404);
  ixsim::Counters n = server_->Stats();
  // Three connections: the kept-alive one, the closing one and the last. Requests are 3 + 1 + 1 =
  // 5, so the 404 counts as well.
  EXPECT_EQ(n.connections, 3u);
  EXPECT_EQ(n.requests, 5u);
}

// Appends, since libcurl delivers a body in several calls. Returning anything but the full size
// would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Fetches url over HTTPS trusting only trustPem.
CURLcode FetchTls(const std::string& url, const std::string& trustPem, std::string& body) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  // CURL_BLOB_COPY makes libcurl take its own copy, so the const_cast never leads to a write into
  // trustPem.
  curl_blob blob{const_cast<char*>(trustPem.data()), trustPem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO_BLOB, &blob);
  // Clears the default certificate directory, which could otherwise add the system's authorities
  // to the trusted ones.
  curl_easy_setopt(curl.get(), CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  return curl_easy_perform(curl.get());
}

TEST(TlsTest, CertificateModes) {
  struct Case {
    ixsim::TlsMode mode;
    bool trustServer;  // trust what the server offers as its trust anchor
    CURLcode expected;
  };
  // The kWrongHost row trusts the server's own anchor and still expects failure, while kSelfSigned
  // passes or fails by the anchor alone.
  const std::vector<Case> cases = {
      {ixsim::TlsMode::kTrusted, true, CURLE_OK},
      {ixsim::TlsMode::kWrongHost, true, CURLE_PEER_FAILED_VERIFICATION},
      {ixsim::TlsMode::kSelfSigned, false, CURLE_PEER_FAILED_VERIFICATION},
      {ixsim::TlsMode::kSelfSigned, true, CURLE_OK},
  };
  ixsim::ServerOptions otherOptions;
  otherOptions.tls = ixsim::TlsMode::kTrusted;
  // Supplies a genuine anchor that did not issue the tested server's certificate, for the row
  // where trustServer is false.
  ixsim::Server unrelated(ixsim::Archive::Default(), otherOptions);
  unrelated.Start();
  for (const Case& c : cases) {
    ixsim::ServerOptions options;
    options.tls = c.mode;
    ixsim::Server server(ixsim::Archive::Default(), options);
    server.Start();
    EXPECT_TRUE(server.WsdlUrl().starts_with("https://127.0.0.1:"));
    std::string body;
    CURLcode rc =
        FetchTls(server.WsdlUrl(), c.trustServer ? server.TrustPem() : unrelated.TrustPem(), body);
    EXPECT_EQ(rc, c.expected) << static_cast<int>(c.mode) << ": " << curl_easy_strerror(rc);
    if (rc == CURLE_OK) {
      // The description must advertise an https address too, or a client would leave TLS for its
      // calls.
      EXPECT_NE(body.find("location=\"https://127.0.0.1:"), std::string::npos);
    }
  }
}

TEST(ProgramTest, PrintsItsAddressAndServesUntilTerminated) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // On success execl does not return. If it fails, _exit ends the child without running the test
    // program's exit handlers a second time.
    execl(IXSIM_PATH, IXSIM_PATH, "--fault", "http500@login:once", "--control",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its copy of the write end; otherwise readLine would block forever if the
  // child died without printing.
  close(out[1]);
  ixsim::UniqueFd output(out[0]);
  // Reads byte by byte so that nothing of the second line is swallowed with the first. End of
  // stream also ends a line.
  auto readLine = [&] {
    std::string line;
    char ch;
    while (read(output.Get(), &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  };
  const std::string line = readLine();
  const std::string controlLine = readLine();
  const std::string prefix = "ixsim listening on http://127.0.0.1:";
  const std::string controlPrefix = "ixsim control on http://127.0.0.1:";
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  EXPECT_TRUE(line.ends_with("/ix-demo/")) << line;
  EXPECT_TRUE(controlLine.starts_with(controlPrefix)) << controlLine;
  EXPECT_TRUE(controlLine.ends_with("/")) << controlLine;
  // On unexpected output the requests are skipped, since stoi could throw and leave the child
  // running; the signal and waitpid below still happen.
  if (line.starts_with(prefix) && controlLine.starts_with(controlPrefix)) {
    // stoi stops at the first character that is no digit, so "41234/ix-demo/" gives 41234.
    uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    uint16_t controlPort =
        static_cast<uint16_t>(std::stoi(controlLine.substr(controlPrefix.size())));
    {
      RawConnection c(port);
      EXPECT_EQ(c.Get("/ix-demo/ix?WSDL").status, 200);
      // A login that succeeds without faults: the rule of the command line turns the
      // first into the HTML error page, and only the first.
      const HttpReply faulted = c.Post("/ix-demo/ix", LoginBody());
      EXPECT_EQ(faulted.status, 500);
      EXPECT_TRUE(faulted.Header("content-type").starts_with("text/html"))
          << faulted.Header("content-type");
      EXPECT_EQ(c.Post("/ix-demo/ix", LoginBody()).status, 200);
    }
    RawConnection control(controlPort);
    // One service connection carried the description and two logins, which makes three requests.
    // The control connection adds to neither count.
    EXPECT_EQ(control.Get("/stats").body, "connections=1\nrequests=3\n");
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Holds only if the program exits by itself; death by an unhandled SIGTERM would make WIFEXITED
  // false.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ixsim_test
