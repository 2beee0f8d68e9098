// Times a run-as Login followed by GetURL against the simulator, whose every reply
// is held back by a fixed delay, and prints what the client adds beyond the round
// trips as a ratio to (round trips x delay). Not a test: it never fails on a time.
// The host build runs the simulator in its own process and talks libcurl; the Windows
// build talks WinHTTP to the host simulator that bench/run-windows starts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "elo/elo.h"
#include "fakes/fake_ix.h"
#include "fakes/fake_platform.h"
#include "ix/simulator.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double milliseconds = 0;
  unsigned long long requests = 0;
  unsigned long long connections = 0;
};

// One click's worth of Indexserver work on a fresh session and connection.
Figures RunOnce(qn::ixtest::Simulator& sim, qn::os::HttpTransport& transport, int delayMs) {
  sim.SetDelayMs(delayMs);
  sim.ResetStats();
  const auto xml = qn::testplatform::MakeXmlFactory();
  const auto reader = qn::testplatform::MakeXmlReaderFactory();
  qn::os::SystemClock clock;
  qn::fakes::FakeEnvironment environment;
  environment.logonUserName = u"bergera";  // found through checkoutUsers
  qn::fakes::FakeCollation collation;
  const auto http = transport.OpenSession(qn::os::HttpLimits{});

  const auto started = Clock::now();
  qn::TElo elo(std::make_unique<qn::ix::TIXClient>(*http, *xml, *reader),
               qn::EloPlatform{clock, environment, collation});
  elo.SetIXUrl(qn::FromUtf8(sim.BaseUrl()));
  elo.SetUsername(u"Quillon Service");
  elo.SetPassword(u"Qu1llon!");
  qn::String error;
  qn::String Fehler;
  if (!elo.Login(error, true) ||
      elo.GetURL(u"(1A2B3C4D-0000-4000-8000-00000000A001)", Fehler).empty()) {
    std::fprintf(stderr, "session failed: %s%s\n", qn::Utf16ToUtf8Lenient(error).c_str(),
                 qn::Utf16ToUtf8Lenient(Fehler).c_str());
    std::exit(1);
  }
  const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started);
  return {elapsed.count(), sim.Requests(), sim.Connections()};
}

}  // namespace

int main(int argc, char** argv) {
  const int delayMs = argc > 1 ? std::atoi(argv[1]) : 20;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto transport = qn::testplatform::MakeTransport();
  qn::ixtest::Simulator sim(qn::ixtest::StartSimulator(), *transport);
  RunOnce(sim, *transport, 0);  // warm-up
  Figures best{1e300, 0, 0};
  Figures baseline{1e300, 0, 0};
  for (int i = 0; i < runs; ++i) {
    const Figures delayed = RunOnce(sim, *transport, delayMs);
    if (delayed.milliseconds < best.milliseconds) best = delayed;
    const Figures quick = RunOnce(sim, *transport, 0);
    if (quick.milliseconds < baseline.milliseconds) baseline = quick;
  }
  const double waited = static_cast<double>(best.requests) * delayMs;
  std::printf("run-as Login + GetURL, reply delay %d ms, best of %d\n", delayMs, runs);
  std::printf("  HTTP requests:            %llu (%.1f ms each on average)\n", best.requests,
              best.milliseconds / static_cast<double>(best.requests));
  // WinHTTP under Wine pools connections across sessions: 0 means the kept-alive one
  // of the run before served them all.
  std::printf("  TCP connections opened:   %llu\n", best.connections);
  std::printf("  time with delays:         %.1f ms\n", best.milliseconds);
  std::printf("  round trips x delay:      %.1f ms\n", waited);
  std::printf("  client time beyond delay: %.1f ms (ratio %.3f of round trips x delay)\n",
              best.milliseconds - waited, (best.milliseconds - waited) / waited);
  std::printf("  same work without delay:  %.1f ms (baseline, same run)\n", baseline.milliseconds);
  // 1.0 when the delays cost exactly the round trips; a request that leaves in two
  // writes and meets the server's delayed ACK adds its ~40 ms per request on top.
  std::printf("  cost of the delays:       %.1f ms (ratio %.3f of round trips x delay)\n",
              best.milliseconds - baseline.milliseconds,
              (best.milliseconds - baseline.milliseconds) / waited);
  std::fflush(stdout);
  return 0;
}
