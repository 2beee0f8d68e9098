#include <memory>

#include "server.h"
#include "simulator.h"

namespace qn::ixtest {
namespace {

class InProcess : public SimulatorProcess {
 public:
  explicit InProcess(ixsim::TlsMode tls = ixsim::TlsMode::kNone)
      : server_(ixsim::Archive::Default(), Options(tls)) {
    server_.Start();
  }
  std::string BaseUrl() const override { return server_.BaseUrl(); }
  std::string ControlUrl() const override { return server_.ControlUrl(); }

 private:
  static ixsim::ServerOptions Options(ixsim::TlsMode tls) {
    ixsim::ServerOptions options;
    options.control = true;
    options.tls = tls;
    return options;
  }
  ixsim::Server server_;
};

}  // namespace

std::unique_ptr<SimulatorProcess> StartSimulator() { return std::make_unique<InProcess>(); }

std::unique_ptr<SimulatorProcess> StartTlsSimulator(const std::string& mode) {
  if (mode == "self-signed") return std::make_unique<InProcess>(ixsim::TlsMode::kSelfSigned);
  if (mode == "wrong-host") return std::make_unique<InProcess>(ixsim::TlsMode::kWrongHost);
  return nullptr;
}

}  // namespace qn::ixtest
