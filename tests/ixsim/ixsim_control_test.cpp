#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ixsim_fixture.h"

namespace ixsim_test {
namespace {

using namespace std::chrono_literals;
using ixsim::ParseFaultRule;

class ControlTest : public SimTest {
 protected:
  void SetUp() override {
    ixsim::ServerOptions options;
    options.control = true;
    Restart(std::move(options));
  }
  HttpReply LoginCall() { return RawConnection(server_->Port()).Post(Base() + "ix", LoginBody()); }
  // The mask names createSord hands out to the session of ticket, as "id:name".
  std::vector<std::string> MaskNames(const std::string& ticket) {
    SoapReply sord(Call("createSord", ClientInfo(ticket) + "<String_2 xsi:nil=\"true\"/>" +
                                          "<String_3 xsi:nil=\"true\"/>" +
                                          Selector("EditInfoZ_4", "EditInfoZ", kMbBasicData))
                       .body);
    std::vector<std::string> names;
    for (const xmlNode* m : sord.Items(sord.Member(sord.Result(), "maskNames"))) {
      names.push_back(sord.Text(m, "id") + ":" + sord.Text(m, "name"));
    }
    return names;
  }
};

TEST_F(ControlTest, EndpointsReadAndSteerTheServer) {
  const std::string ticket = Login();
  Call("alive", ClientInfo(ticket));
  const std::vector<ixsim::CallRecord> calls = server_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  server_->ArmFault(ParseFaultRule("nonxml"));
  const std::vector<ixsim::FaultRule> armed = {ParseFaultRule("http500@login"),
                                               ParseFaultRule("trickle=0.5@wsdl:once")};

  struct Step {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string reply;
    std::function<void()> then = {};
  };
  const std::vector<Step> steps = {
      // The two logins are there; the control requests before them are not counted.
      {"GET", "/calls", "", 200, calls[0].Line() + "\n" + calls[1].Line() + "\n"},
      {"GET", "/stats", "", 200, "connections=2\nrequests=2\n"},
      {"POST", "/faults", "http500@login\n\n  trickle=0.5@wsdl:once\r\n", 200, "ok\n",
       [&] { EXPECT_EQ(server_->Faults(), armed) << "replaced, not added to"; }},
      {"POST", "/faults", "empty\nboom@login\n", 400, "line 2: unknown fault \"boom\"\n",
       [&] { EXPECT_EQ(server_->Faults(), armed) << "a refused list changes nothing"; }},
      {"POST", "/faults", "trickle=x", 400, "line 1: bad fault parameter \"x\"\n"},
      {"POST", "/delay", "25\n", 200, "ok\n", [&] { EXPECT_EQ(server_->DelayMs(), 25); }},
      {"POST", "/delay", "-1", 400, "the delay must be a whole number of milliseconds >= 0\n"},
      {"POST", "/delay", "12ms", 400, "the delay must be a whole number of milliseconds >= 0\n"},
      {"POST", "/delay", "", 400, "the delay must be a whole number of milliseconds >= 0\n",
       [&] { EXPECT_EQ(server_->DelayMs(), 25); }},
      {"POST", "/faults", "", 200, "ok\n", [&] { EXPECT_TRUE(server_->Faults().empty()); }},
      {"POST", "/expire-tickets", "", 200, "ok\n",
       [&] {
         HttpReply r = Call("alive", ClientInfo(ticket));
         EXPECT_EQ(SoapReply(r.body).FaultString(), "[ELOIX:2001] Invalid or expired ticket.");
       }},
      {"POST", "/calls/clear", "", 200, "ok\n", [&] { EXPECT_TRUE(server_->Calls().empty()); }},
      {"GET", "/calls", "", 200, ""},
      {"POST", "/stats/reset", "", 200, "ok\n"},
      {"GET", "/stats", "", 200, "connections=0\nrequests=0\n"},
      {"GET", "/trust", "", 200, ""},
      {"GET", "/nowhere", "", 404, "no control request /nowhere\n"},
      {"GET", "/calls?x", "", 404, "no control request /calls?x\n"},
      {"GET", "/faults", "", 405, "use POST /faults\n"},
      {"POST", "/calls", "", 405, "use GET /calls\n"},
      {"POST", "/requests", "", 405, "use GET /requests\n"},
  };
  // Every step on one connection: the channel keeps it open between requests.
  RawConnection c(server_->ControlPort());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.method + " " + s.path + " [" + s.body + "]");
    HttpReply r = s.method == "GET" ? c.Get(s.path) : c.Post(s.path, s.body);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.Header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, s.reply);
    if (s.then) s.then();
  }
  EXPECT_EQ(server_->Calls().size(), 0u) << "control requests are never logged as calls";
  ixsim::Counters n = server_->Stats();
  EXPECT_EQ(n.connections, 0u) << "nor counted";
  EXPECT_EQ(n.requests, 0u);
}

// A benchmark replays what a client sent, so the service's requests come back byte for
// byte: whatever the headers, with a body that arrived in pieces, also a request that
// was refused; the control channel's own requests are never among them.
TEST_F(ControlTest, RequestsComeBackAsReceivedUntilCleared) {
  const std::string wsdl = "GET /ix-demo/ix?WSDL HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n";
  const std::string body =
      Envelope("login", ClientInfo("") +
                            "<String_2>Administrator</String_2><String_3>elo</String_3>"
                            "<String_4>Qu\xc3\xa4\r\nx</String_4><String_5 xsi:nil=\"true\"/>");
  const std::string loginHead =
      "POST /ix-demo/ix HTTP/1.1\r\nUser-Agent: qn_Mondrel\r\nX-Odd:  two  spaces \r\n"
      "SOAPAction: \"\"\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  const std::string refused = "PUT /elsewhere HTTP/1.1\r\nContent-Length: 2\r\n\r\nab";

  // What a service connection holds each time it has dealt with what it received and
  // waits for more.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<size_t> waits;
  ixsim::ServerOptions options;
  options.control = true;
  options.onRead = [&](size_t held) {
    std::lock_guard lock(mutex);
    waits.push_back(held);
    changed.notify_all();
  };
  Restart(std::move(options));
  auto waitHolding = [&](size_t held) {
    std::unique_lock lock(mutex);
    return changed.wait_for(
        lock, 10s, [&] { return std::find(waits.begin(), waits.end(), held) != waits.end(); });
  };

  RawConnection control(server_->ControlPort());
  RawConnection service(server_->Port());
  service.Send(wsdl);
  EXPECT_EQ(service.Receive().status, 200);
  // The head and the body's first 100 bytes; once the server has dealt with them and
  // waits for the rest, the request is not yet recorded.
  const std::string part = loginHead + body.substr(0, 100);
  service.Send(part);
  ASSERT_TRUE(waitHolding(part.size())) << "the server never waited holding the part";
  EXPECT_EQ(server_->Requests().size(), 1u) << "a request is recorded once it is whole";
  service.Send(body.substr(100));
  EXPECT_EQ(service.Receive().status, 200);
  service.Send(refused);
  EXPECT_EQ(service.Receive().status, 404);

  const std::vector<std::string> expected = {wsdl, loginHead + body, refused};
  EXPECT_EQ(server_->Requests(), expected);
  HttpReply all = control.Get("/requests");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.body, wsdl + loginHead + body + refused);

  EXPECT_EQ(control.Post("/requests/clear", "").body, "ok\n");
  EXPECT_EQ(control.Get("/requests").body, "");
  service.Send(wsdl);
  EXPECT_EQ(service.Receive().status, 200);
  EXPECT_EQ(control.Get("/requests").body, wsdl) << "recorded again after clearing";
}

TEST_F(ControlTest, RulesSetThroughTheChannelApplyToTheServiceOnly) {
  RawConnection control(server_->ControlPort());
  ASSERT_EQ(control.Post("/faults", "hang\nhttp500@login:once\n").status, 200);
  ASSERT_EQ(control.Post("/delay", "3000").status, 200);
  // The service hangs after the delay; the channel answers at once.
  RawConnection service(server_->Port());
  service.Send("GET /ix-demo/ix?WSDL HTTP/1.1\r\nHost: x\r\n\r\n");
  auto start = std::chrono::steady_clock::now();
  HttpReply stats = control.Get("/stats", 2s);
  EXPECT_EQ(stats.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  ASSERT_EQ(control.Post("/faults", "http500@login:once").status, 200);
  ASSERT_EQ(control.Post("/delay", "0").status, 200);
  EXPECT_EQ(LoginCall().status, 500);
  EXPECT_EQ(LoginCall().status, 200) << "the rule fired once";
}

TEST_F(ControlTest, ArchiveIsReplacedRestoredAndKeptOnAMalformedText) {
  const std::vector<std::string> demoMasks = {"0:Freie Eingabe", "3:Rechnung", "7:beta", "5:Alpha"};
  const std::string demoTicket = Login();
  RawConnection control(server_->ControlPort());
  auto loginFault = [&](const std::string& user, const std::string& password) {
    HttpReply r =
        Call("login", ClientInfo("") + "<String_2>" + user + "</String_2><String_3>" + password +
                          "</String_3><String_4>x</String_4><String_5 xsi:nil=\"true\"/>");
    return SoapReply(r.body).FaultString();
  };

  HttpReply replaced = control.Post("/archive",
                                    "[user Neu]\nid = 1\npassword = neu\n\n"
                                    "[mask Nur diese]\nid = 9\n");
  EXPECT_EQ(replaced.status, 200);
  EXPECT_EQ(replaced.body, "ok\n");
  EXPECT_EQ(loginFault("Neu", "neu"), "");
  EXPECT_EQ(loginFault("Administrator", "elo"), "[ELOIX:5023] Wrong user name or password.");
  // A ticket of the old archive stays valid and sees the new one.
  EXPECT_EQ(MaskNames(demoTicket), std::vector<std::string>{"9:Nur diese"});

  // A malformed text is refused with the parser's reason; the archive stays.
  HttpReply refused = control.Post("/archive", "[user Kaputt]\nid = eins\n");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "archive line 2: not a number: \"eins\"\n");
  EXPECT_EQ(control.Post("/archive", "[nonsense]\n").body,
            "archive line 1: unknown section [nonsense]\n");
  EXPECT_EQ(loginFault("Neu", "neu"), "");
  EXPECT_EQ(loginFault("Kaputt", ""), "[ELOIX:5023] Wrong user name or password.");

  // The empty body brings the demo archive back.
  EXPECT_EQ(control.Post("/archive", "").body, "ok\n");
  EXPECT_EQ(loginFault("Administrator", "elo"), "");
  EXPECT_EQ(loginFault("Neu", "neu"), "[ELOIX:5023] Wrong user name or password.");
  EXPECT_EQ(MaskNames(demoTicket), demoMasks);
  EXPECT_EQ(control.Get("/archive").status, 405);
}

// A call answers from the archive it began with, even when the archive is replaced
// while it runs; the next call sees the new one. The swap happens while the call is
// held inside the server, after it took its archive and before it is answered.
TEST_F(ControlTest, ACallDuringAnArchiveSwapAnswersFromTheArchiveItBeganWith) {
  auto archive = [](char letter) {
    std::string text = "[user Administrator]\nid = 0\npassword = elo\n";
    for (int i = 1; i <= 40; ++i) {
      text += "[mask " + std::string(1, letter) + std::to_string(i) +
              "]\nid = " + std::to_string(i) + "\n";
    }
    return ixsim::Archive::Parse(text);
  };
  auto masks = [](char letter) {
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) {
      names.push_back(std::to_string(i) + ":" + std::string(1, letter) + std::to_string(i));
    }
    return names;
  };
  std::promise<void> inCall;
  std::promise<void> swapped;
  std::shared_future<void> release = swapped.get_future().share();
  ixsim::ServerOptions options;
  options.control = true;
  std::atomic<bool> armed{true};
  options.onCall = [&](std::string_view operation) {
    if (operation != "createSord" || !armed.exchange(false)) return;
    inCall.set_value();
    release.wait();
  };
  Restart(std::move(options));
  const std::string ticket = Login();
  server_->SetArchive(archive('a'));

  std::future<std::vector<std::string>> during =
      std::async(std::launch::async, [&] { return MaskNames(ticket); });
  const bool held = inCall.get_future().wait_for(10s) == std::future_status::ready;
  if (held) server_->SetArchive(archive('b'));
  swapped.set_value();  // on every way on, so that the call and the server can end
  ASSERT_TRUE(held) << "the call never reached the server";
  EXPECT_EQ(during.get(), masks('a'));
  EXPECT_EQ(MaskNames(ticket), masks('b'));
}

TEST(ControlServerTest, PlainHttpBesideTlsAndOnlyWhenAskedFor) {
  ixsim::ServerOptions options;
  options.tls = ixsim::TlsMode::kSelfSigned;
  options.control = true;
  ixsim::Server tls(ixsim::Archive::Default(), options);
  tls.Start();
  EXPECT_EQ(tls.ControlUrl(), "http://127.0.0.1:" + std::to_string(tls.ControlPort()) + "/");
  EXPECT_NE(tls.ControlPort(), tls.Port());
  RawConnection c(tls.ControlPort());
  HttpReply trust = c.Get("/trust");
  EXPECT_EQ(trust.status, 200);
  EXPECT_TRUE(trust.body.starts_with("-----BEGIN CERTIFICATE-----")) << trust.body;
  EXPECT_EQ(trust.body, tls.TrustPem());

  ixsim::Server plain(ixsim::Archive::Default(), ixsim::ServerOptions{});
  plain.Start();
  EXPECT_EQ(plain.ControlPort(), 0);
  EXPECT_EQ(plain.ControlUrl(), "");
}

}  // namespace
}  // namespace ixsim_test
