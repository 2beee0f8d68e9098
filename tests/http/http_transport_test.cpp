/*
 * Runs an HTTP transport against a scripted loopback server and checks both ends of each exchange:
 * the response or error the client gets, and the requests and connections the server recorded. A
 * test gives the server a script that picks a Reply for each request, opens a session with limits
 * derived from TestLimits, and sends through it. Limits are handed over when the session is
 * opened, so a test that needs others changes its copy first. Failures must arrive as HttpError,
 * while any HTTP status, even 500, is a normal response.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "common/text.h"
#include "loopback_server.h"
#include "os/http.h"
#include "platform/platform.h"

namespace qn::httptest {
namespace {

using namespace std::chrono_literals;
using testplatform::MakeTransport;
using Clock = std::chrono::steady_clock;

// The request bodies of the service carry a password: no error text may show it.
constexpr const char* kSecret = "Passwort=geheim-4711";

// The 5 s limits of the single phases lie well below the 20 s for the whole call, so a test can
// tell from the elapsed time which one ended it. maxResponseBytes keeps the default of HttpLimits.
os::HttpLimits TestLimits() {
  os::HttpLimits limits;
  limits.resolveTimeout = 5000ms;
  limits.connectTimeout = 5000ms;
  limits.sendTimeout = 5000ms;
  limits.receiveTimeout = 5000ms;
  limits.callDeadline = 20000ms;
  return limits;
}

// Sets nothing but the URL: the tests rely on the defaults being the method GET and no following
// of redirects.
os::HttpRequest Get(String url) {
  os::HttpRequest request;
  request.url = std::move(url);
  return request;
}

// The quotation marks belong to the SOAPAction value and must reach the server. Content-Length is
// left out on purpose: the transport has to supply it.
os::HttpRequest Post(String url, std::string body) {
  os::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"urn:ix\""}};
  request.body = std::move(body);
  return request;
}

// Returns the first match, comparing names without ASCII case, so a lookup does not depend on how
// the transport spells them. A missing header and one with an empty value both give an empty
// string.
std::string HeaderOf(const os::HttpResponse& response, const std::string& name) {
  for (const auto& header : response.headers) {
    if (SameTextAscii(FromUtf8(header.name), FromUtf8(name))) return header.value;
  }
  return {};
}

std::string Utf8(const String& text) { return Utf16ToUtf8Lenient(text); }

TEST(HttpTransport, GetCarriesHeadersBothWays) {
  LoopbackServer server([](const ReceivedRequest&) {
    // The extra header line brings its own CRLF, because Reply::Status inserts the text as it
    // stands.
    return Reply::Status(200, "OK", "hallo", "X-Antwort: eins\r\n");
  });
  // The transport is a temporary that is destroyed at the end of this statement, so a session has
  // to keep working without the transport that opened it.
  auto session = MakeTransport()->OpenSession(TestLimits());
  auto request = Get(server.Url("/ix/pfad?WSDL"));
  request.headers = {{"X-Frage", "zwei"}};

  const auto response = session->Send(request);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "OK");
  EXPECT_EQ(response.body, "hallo");
  EXPECT_EQ(HeaderOf(response, "x-antwort"), "eins");
  EXPECT_EQ(response.url, request.url);
  const auto received = server.Requests();
  // ASSERT rather than EXPECT, since the lines below index into the vector.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/ix/pfad?WSDL");
  EXPECT_EQ(received[0].Header("X-Frage"), "zwei");
}

TEST(HttpTransport, PostArrivesWholeInOneWrite) {
  // The echo shows that the body came through unchanged in both directions.
  LoopbackServer server([](const ReceivedRequest& r) { return Reply::Ok("echo:" + r.body); });
  auto session = MakeTransport()->OpenSession(TestLimits());
  // A short call and one the size of a typical SOAP request; UTF-8 passes unchanged.
  for (const std::string& body :
       {std::string("<login>Grüße</login>"), "<soap>" + std::string(6000, 'x') + "</soap>"}) {
    // Both calls use one session and are recorded in order: received[0] is the short body,
    // received[1] the one of 6013 bytes.
    const auto response = session->Send(Post(server.Url("/ix"), body));
    EXPECT_EQ(response.body, "echo:" + body);
  }

  const auto received = server.Requests();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& request : received) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.Header("SOAPAction"), "\"urn:ix\"");
    // The length counts bytes, not characters: the login body has 20 characters but 22 bytes in
    // UTF-8, as ü and ß take two each.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
  }
  // Headers and body in separate writes meet the server's delayed ACK.
  EXPECT_TRUE(received[0].arrivedInOneRead);
#ifndef _WIN32
  // Wine's WinHTTP sends a larger body in a write of its own even when it is handed over
  // with the headers; libcurl sends up to 64 KiB with them.
  EXPECT_TRUE(received[1].arrivedInOneRead);
#endif
}

TEST(HttpTransport, SessionReusesOneConnection) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("ok"); });
  auto session = MakeTransport()->OpenSession(TestLimits());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(session->Send(Get(server.Url("/wsdl"))).status, 200);
    EXPECT_EQ(session->Send(Post(server.Url("/ix"), "<call/>")).status, 200);
  }
  // Three rounds of a GET and a POST make six requests on one connection. Reuse is possible
  // because Reply::Ok declares a Content-Length, so the client knows where each reply ends without
  // a close.
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(server.Requests().size(), 6u);
}

TEST(HttpTransport, ReconnectsWhenTheServerClosedTheConnection) {
  // The server answers and then closes without saying so, as after an idle time-out.
  LoopbackServer server([](const ReceivedRequest& r) {
    Reply reply = Reply::Ok("ok " + r.target);
    reply.closeAfter = true;
    return reply;
  });
  auto session = MakeTransport()->OpenSession(TestLimits());
  for (const std::string path : {"/a", "/b", "/c"}) {
    EXPECT_EQ(session->Send(Post(server.Url(path), "<call/>")).body, "ok " + path);
    // Gives the server's close time to reach the client, so that the next POST meets a connection
    // already closed rather than one closing under it.
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(server.Connections(), 3);
}

// A 4xx or 5xx status comes back as a response with its body, not as an HttpError, and leaves the
// connection usable: both requests share one.
TEST(HttpTransport, ErrorStatusIsAnAnswer) {
  LoopbackServer server([](const ReceivedRequest& r) {
    if (r.target == "/fehlt") return Reply::Status(404, "Not Found", "");
    return Reply::Status(500, "Internal Server Error", "<Fault>kaputt</Fault>");
  });
  auto session = MakeTransport()->OpenSession(TestLimits());

  const auto fault = session->Send(Post(server.Url("/ix"), "<call/>"));
  EXPECT_EQ(fault.status, 500);
  EXPECT_EQ(fault.reason, "Internal Server Error");
  EXPECT_EQ(fault.body, "<Fault>kaputt</Fault>");
  const auto missing = session->Send(Get(server.Url("/fehlt")));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(server.Connections(), 1);
}

struct FailureCase {
  const char* name;
  Reply reply;        // what the server answers (unused for refused and unresolvable)
  const char* where;  // "server", "refused" or "unresolvable"
  // The German text expected directly after "fehlgeschlagen: ".
  const char* reason;
  // Large enough for the other replies; only the "too large" row lowers it, to 1000 against a body
  // of 5000 bytes.
  std::size_t maxResponseBytes = 32 * 1024;
};

TEST(HttpTransport, FailuresNameHostAndReasonButNeverTheBody) {
  Reply silent;
  silent.silent = true;
  // A reply of ten bytes that declares the given Content-Length, then the server closes.
  auto declaring = [](const std::string& length) {
    Reply reply;
    // With "100" declared and ten bytes sent, 90 are still missing when the connection closes. The
    // other values make the header itself the problem.
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\nnur zehn..";
    reply.closeAfter = true;
    return reply;
  };
  // The last length, about 1e23, does not fit into 64 bits (at most about 1.8e19). It still counts
  // as too large and not as malformed, unlike "abc" and "-5".
  const FailureCase cases[] = {
      {"refused", {}, "refused", "Verbindung abgelehnt"},
      {"unresolvable", {}, "unresolvable", "Name nicht aufgelöst"},
      {"no answer", silent, "server", "Zeitüberschreitung"},
      {"cut off", declaring("100"), "server", "Verbindung abgebrochen"},
      {"too large", Reply::Ok(std::string(5000, 'x')), "server", "zu große Antwort", 1000},
      {"length not a number", declaring("abc"), "server", "ungültige Antwort des Servers"},
      {"negative length", declaring("-5"), "server", "ungültige Antwort des Servers"},
      {"length beyond any size", declaring("99999999999999999999999"), "server",
       "zu große Antwort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own server, even those that never reach it. The script may hold c by
    // reference because the server ends with the loop pass.
    LoopbackServer server([&c](const ReceivedRequest&) { return c.reply; });
    os::HttpLimits limits = TestLimits();
    // Shortened from 5 s so that the row without an answer ends soon.
    limits.receiveTimeout = 1000ms;
    limits.maxResponseBytes = c.maxResponseBytes;
    auto session = MakeTransport()->OpenSession(limits);
    // The host the message must name. The refused row changes only the port and so keeps it.
    String host = u"127.0.0.1";
    String url = server.Url("/ix");
    if (std::string(c.where) == "refused") {
      const std::string port = std::to_string(UnusedPort());
      url = u"http://127.0.0.1:" + FromUtf8(port) + u"/ix";
    } else if (std::string(c.where) == "unresolvable") {
      // The top-level domain .invalid is reserved and never resolves, so the row does not depend
      // on the local network.
      host = u"qn-http-test.invalid";
      url = u"http://" + host + u"/ix";
    }

    const auto start = Clock::now();
    try {
      // The secret goes out in every row, so each kind of failure is checked for leaking the body.
      session->Send(Post(url, std::string("<login>") + kSecret + "</login>"));
      ADD_FAILURE() << "no HttpError";
    } catch (const os::HttpError& error) {
      // The same German sentence from every transport; only the detail after it may
      // differ.
      const std::string message = Utf8(error.Message());
      const std::string sentence =
          "Die HTTP-Anfrage an " + Utf8(host) + " ist fehlgeschlagen: " + c.reason;
      EXPECT_EQ(message.substr(0, sentence.size()), sentence) << message;
      EXPECT_EQ(message.find("geheim"), std::string::npos) << message;
      // what() is checked besides Message(), because a handler that knows only std::exception
      // would show this text.
      EXPECT_EQ(std::string(error.what()).find("geheim"), std::string::npos);
    } catch (const std::exception& other) {
      // Caught here so that a wrong exception type is reported for its row and the remaining rows
      // still run.
      ADD_FAILURE() << "not an HttpError: " << other.what();
    }
    // Each failure ends well before the call's deadline.
    EXPECT_LT(Clock::now() - start, 10s);
  }
}

TEST(HttpTransport, SilentServerEndsAtTheReceiveTimeout) {
  LoopbackServer server([](const ReceivedRequest&) {
    Reply reply;
    reply.silent = true;
    return reply;
  });
  os::HttpLimits limits = TestLimits();
  limits.receiveTimeout = 1500ms;
  auto session = MakeTransport()->OpenSession(limits);

  const auto start = Clock::now();
  EXPECT_THROW(session->Send(Get(server.Url("/ix"))), os::HttpError);
  const auto elapsed = Clock::now() - start;
  // The lower bound shows that the client really waited, with slack below the 1500 ms for coarse
  // timers. The upper bound lies far under the 20 s deadline, so the deadline cannot be what ended
  // the call.
  EXPECT_GE(elapsed, 1000ms);
  EXPECT_LT(elapsed, 8s);
}

// Replies that keep coming, each byte or chunk well within the receive time-out: a body
// that trickles, or a chunked body without end in small chunks, ends at the call's
// deadline; a chunked body without end at full speed at the size limit.
TEST(HttpTransport, RepliesWithoutEndStopAtTheDeadlineOrTheSizeLimit) {
  // 200 bytes at 250 ms each would take 50 s, while no single gap comes near the receive time-out.
  Reply trickle = Reply::Ok(std::string(200, 'x'));
  trickle.trickle = 250ms;
  // Builds a chunked reply whose one chunk is repeated for ever; the closing chunk of size 0 never
  // comes.
  const auto endless = [](std::size_t chunkSize, std::chrono::milliseconds pause) {
    Reply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[16];
    // Chunk sizes are hexadecimal: 100 becomes "64" and 16384 becomes "4000", each followed by
    // CRLF.
    std::snprintf(size, sizeof size, "%zx\r\n", chunkSize);
    reply.endless = size + std::string(chunkSize, ' ') + "\r\n";
    reply.pause = pause;
    return reply;
  };
  const struct {
    const char* name;
    Reply reply;
    const char* reason;
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"a byte every 250 ms", trickle, "Zeitüberschreitung", 2000ms},
      {"endless in small chunks", endless(100, 50ms), "Zeitüberschreitung", 2000ms},
      {"endless at full speed", endless(16384, 0ms), "zu große Antwort", 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&c](const ReceivedRequest&) { return c.reply; });
    os::HttpLimits limits = TestLimits();
    // Longer than the call deadline below, so a time-out in these rows can only come from the
    // deadline.
    limits.receiveTimeout = 4000ms;
    limits.callDeadline = 2500ms;
    // The small chunks bring about 5000 bytes before the deadline, far from this limit. At full
    // speed 64 chunks of 16384 bytes fill it exactly and the next one exceeds it.
    limits.maxResponseBytes = 1024 * 1024;
    auto session = MakeTransport()->OpenSession(limits);

    const auto start = Clock::now();
    try {
      session->Send(Get(server.Url("/ix")));
      ADD_FAILURE() << "no HttpError";
    } catch (const os::HttpError& error) {
      const std::string message = Utf8(error.Message());
      // Only the transport's detail may follow the sentence.
      EXPECT_TRUE(message.starts_with("Die HTTP-Anfrage an 127.0.0.1 ist fehlgeschlagen: " +
                                      std::string(c.reason)))
          << message;
    }
    const auto elapsed = Clock::now() - start;
    // For the two slow rows 2000 ms lies just under the 2500 ms deadline and rules out an early
    // end. The size limit may strike at once, hence 0 there.
    EXPECT_GE(elapsed, c.atLeast);
    EXPECT_LT(elapsed, 6s);
    session.reset();  // closes the connection, which ends the server's sending
  }
}

// The same 5000 bytes are framed in three ways. Only the first announces its size, so for the
// other two the limit has to be applied to the bytes as they arrive.
TEST(HttpTransport, ReplySizeIsCountedWhileReading) {
  const std::string big(5000, 'x');
  Reply declared = Reply::Ok(big);
  Reply chunked;
  chunked.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 1f4 is 500 in hexadecimal; ten such chunks make the 5000 bytes of the other two replies.
  for (int i = 0; i < 10; ++i) chunked.bytes += "1f4\r\n" + std::string(500, 'x') + "\r\n";
  chunked.bytes += "0\r\n\r\n";
  Reply untilClose;
  untilClose.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big;
  // Without a length or chunks the body ends when the connection does, so the server has to close
  // or the client would go on waiting.
  untilClose.closeAfter = true;
  const std::pair<const char*, Reply> cases[] = {
      {"declared length", declared}, {"chunked", chunked}, {"until close", untilClose}};

  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    LoopbackServer server([&reply](const ReceivedRequest&) { return reply; });
    os::HttpLimits limits = TestLimits();
    // One byte less than the body: the limit is inclusive, 5000 passes and 4999 does not.
    limits.maxResponseBytes = 4999;
    EXPECT_THROW(MakeTransport()->OpenSession(limits)->Send(Get(server.Url("/"))), os::HttpError);
    // At exactly the limit the reply is fine.
    limits.maxResponseBytes = 5000;
    EXPECT_EQ(MakeTransport()->OpenSession(limits)->Send(Get(server.Url("/"))).body, big);
  }
}

TEST(HttpTransport, RedirectsAreFollowedOnlyWhenAsked) {
  LoopbackServer server([](const ReceivedRequest& r) {
    if (r.target == "/start") return Reply::Status(302, "Found", "", "Location: /ziel\r\n");
    if (r.target == "/see-other") return Reply::Status(303, "See Other", "", "Location: /ziel\r\n");
    if (r.target == "/temporary") {
      return Reply::Status(307, "Temporary Redirect", "", "Location: /ziel\r\n");
    }
    if (r.target == "/loop") return Reply::Status(302, "Found", "", "Location: /loop\r\n");
    // Every other target echoes method and body, which shows how a redirected request arrived. A
    // GET without a body gives "GET " with the trailing space.
    return Reply::Ok(r.method + " " + r.body);
  });
  auto session = MakeTransport()->OpenSession(TestLimits());

  const auto notFollowed = session->Send(Get(server.Url("/start")));
  EXPECT_EQ(notFollowed.status, 302);
  EXPECT_EQ(HeaderOf(notFollowed, "Location"), "/ziel");
  EXPECT_EQ(notFollowed.url, server.Url("/start"));
  // Exactly one request proves that the redirect was not followed behind the caller's back.
  EXPECT_EQ(server.Requests().size(), 1u);

  auto request = Get(server.Url("/start"));
  request.followRedirects = true;
  const auto followed = session->Send(request);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "GET ");
  // The response names the final address as an absolute URL, although the Location header held
  // only a path.
  EXPECT_EQ(followed.url, server.Url("/ziel"));

  // 303 continues with a GET, 307 repeats the POST with its body.
  auto post = Post(server.Url("/see-other"), "<call/>");
  post.followRedirects = true;
  EXPECT_EQ(session->Send(post).body, "GET ");
  // Reuses the same request, so body and followRedirects stay set.
  post.url = server.Url("/temporary");
  EXPECT_EQ(session->Send(post).body, "POST <call/>");

  auto loop = Get(server.Url("/loop"));
  loop.followRedirects = true;
  EXPECT_THROW(session->Send(loop), os::HttpError);
  // Seven requests came before the loop: one for the plain GET and two for each of the three
  // followed redirects. The transport may thus send at most twelve here before it gives up.
  EXPECT_LT(server.Requests().size(), 20u);
}

}  // namespace
}  // namespace qn::httptest
