#include <memory>

#include "os/host/http_curl.h"
#include "server.h"
#include "simulator.h"

namespace qn::ixtest {
namespace {

class InProcess : public SimulatorProcess {
 public:
  InProcess() : server_(ixsim::Archive::Default(), Options()) { server_.Start(); }
  std::string BaseUrl() const override { return server_.BaseUrl(); }
  std::string ControlUrl() const override { return server_.ControlUrl(); }

 private:
  static ixsim::ServerOptions Options() {
    ixsim::ServerOptions options;
    options.control = true;
    return options;
  }
  ixsim::Server server_;
};

}  // namespace

std::unique_ptr<SimulatorProcess> StartSimulator() { return std::make_unique<InProcess>(); }

std::unique_ptr<os::HttpTransport> MakeTransport() {
  return std::make_unique<os::host::CurlTransport>();
}

}  // namespace qn::ixtest
