// The whole Indexserver stack of the host build (libcurl, libxml2, the binding and
// TElo) against the simulator, as the programs will use it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "elo/elo.h"
#include "fakes/fake_ix.h"
#include "fakes/fake_platform.h"
#include "os/host/http_curl.h"
#include "os/host/xml_libxml2.h"
#include "os/host/xml_reader_libxml2.h"
#include "server.h"

namespace qn {
namespace {

using std::chrono::milliseconds;

class SimulatedSession : public testing::Test {
 protected:
  SimulatedSession() : server(ixsim::Archive::Default(), ixsim::ServerOptions{}) {
    server.Start();
    os::HttpLimits limits;
    limits.receiveTimeout = milliseconds(2000);
    limits.callDeadline = milliseconds(4000);
    http = transport.OpenSession(limits);
    elo = std::make_unique<TElo>(std::make_unique<ix::TIXClient>(*http, xml, reader),
                                 EloPlatform{clock, environment, collation});
    elo->SetIXUrl(FromUtf8(server.BaseUrl()));
    elo->SetUsername(u"Quillon Service");
    elo->SetPassword(u"Qu1llon!");
  }
  ~SimulatedSession() override { server.Stop(); }

  std::vector<std::string> Operations() {
    std::vector<std::string> names;
    for (const auto& call : server.Calls()) names.push_back(call.operation);
    return names;
  }
  std::string RunAsArgument(std::size_t call) {
    return server.Calls().at(call).Text("String_5")->Describe();
  }

  ixsim::Server server;
  os::host::CurlTransport transport;
  os::host::LibXml2Factory xml;
  os::host::LibXml2ReaderFactory reader;
  std::unique_ptr<os::HttpSession> http;
  fakes::FakeClock clock;
  fakes::FakeEnvironment environment;
  fakes::FakeCollation collation;
  std::unique_ptr<TElo> elo;
  String error;
};

TEST_F(SimulatedSession, PlainLoginAndDocumentUrlOverOneConnection) {
  ASSERT_TRUE(elo->Login(error, false)) << testing::PrintToString(error);
  EXPECT_EQ(Operations(), (std::vector<std::string>{"login", "getConstants", "getServerInfo"}));
  EXPECT_EQ(RunAsArgument(0), "nil");
  EXPECT_EQ(elo->IXInterval(), 3600);

  String Fehler;
  EXPECT_EQ(elo->GetURL(u"(1A2B3C4D-0000-4000-8000-00000000A001)", Fehler),
            u"http://127.0.0.1/ix-demo/download/4711/v3/Rechnung_2024_0815.pdf");
  EXPECT_EQ(Fehler, u"");
  EXPECT_EQ(elo->GetURL(u"(1A2B3C4D-0000-4000-8000-00000000A002)", Fehler), u"");
  EXPECT_EQ(Fehler, u"");
  EXPECT_EQ(elo->GetURL(u"(00000000-0000-0000-0000-000000000000)", Fehler), u"");
  EXPECT_FALSE(Fehler.empty());

  const auto scripts = elo->GetELOScripts();
  ASSERT_TRUE(scripts.has_value());
  EXPECT_EQ(*scripts, (std::vector<String>{u"Backup.old", u"Export", u"Import", u"README"}));

  // The description and every call travelled over one kept-alive connection.
  EXPECT_EQ(server.Stats().connections, 1u);
}

TEST_F(SimulatedSession, WrongPasswordGivesTheServicesText) {
  elo->SetPassword(u"falsch");
  EXPECT_FALSE(elo->Login(error, false));
  EXPECT_FALSE(elo->Connected());
  ASSERT_FALSE(server.Calls().empty());
  EXPECT_EQ(Utf16ToUtf8Lenient(error), server.Calls().front().fault);
}

TEST_F(SimulatedSession, RunAsDirectlyAndThroughTheUserLookup) {
  environment.logonUserName = u"jdoe";
  ASSERT_TRUE(elo->Login(error, true)) << testing::PrintToString(error);
  EXPECT_EQ(RunAsArgument(0), "\"jdoe\"");
  EXPECT_EQ(elo->UseUser(), u"jdoe");

  auto other = std::make_unique<TElo>(std::make_unique<ix::TIXClient>(*http, xml, reader),
                                      EloPlatform{clock, environment, collation});
  other->SetIXUrl(FromUtf8(server.BaseUrl()));
  other->SetUsername(u"Quillon Service");
  other->SetPassword(u"Qu1llon!");
  environment.logonUserName = u"bergera";
  server.ClearCalls();
  ASSERT_TRUE(other->Login(error, true)) << testing::PrintToString(error);
  EXPECT_EQ(Operations(), (std::vector<std::string>{"login", "login", "getConstants",
                                                    "checkoutUsers", "login", "getServerInfo"}));
  EXPECT_EQ(RunAsArgument(4), "\"Anna Berger\"");
  EXPECT_EQ(other->UseUser(), u"Anna Berger");
}

TEST_F(SimulatedSession, EveryFaultModeEndsInAnErrorWithinTheDeadline) {
  for (const char* fault :
       {"http500@login", "empty@login", "nonxml@login", "truncated@login", "doctype@login",
        "doctype@wsdl", "hang@login", "trickle=1@login", "href-self@login", "href-cycle@login",
        "href-dangling@login", "huge-array@checkoutConfigFiles", "redirect@login"}) {
    SCOPED_TRACE(fault);
    server.ClearFaults();
    String first;
    ASSERT_TRUE(elo->Login(first, false)) << testing::PrintToString(first);
    server.ArmFault(ixsim::ParseFaultRule(fault));
    const auto started = std::chrono::steady_clock::now();
    const bool scriptsOnly = std::string(fault).find("checkoutConfigFiles") != std::string::npos;
    if (scriptsOnly) {
      EXPECT_EQ(elo->GetELOScripts(), std::nullopt);
    } else {
      // A fresh client reads the description again, so WSDL faults apply too.
      TElo fresh(std::make_unique<ix::TIXClient>(*http, xml, reader),
                 EloPlatform{clock, environment, collation});
      fresh.SetIXUrl(FromUtf8(server.BaseUrl()));
      fresh.SetUsername(u"Quillon Service");
      fresh.SetPassword(u"Qu1llon!");
      EXPECT_FALSE(fresh.Login(error, false));
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find(u"Qu1llon"), String::npos);  // never the password
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  }
}

}  // namespace
}  // namespace qn
