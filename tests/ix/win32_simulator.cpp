#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "simulator.h"

namespace qn::ixtest {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) +
                             " is not set: run this test through CTest, whose ixsim fixture "
                             "starts the simulator");
  }
  return value;
}

// The host simulator the ixsim fixture started for this test run.
class Started : public SimulatorProcess {
 public:
  Started() : base_(Variable("QN_IXSIM_URL")), control_(Variable("QN_IXSIM_CONTROL")) {}
  std::string BaseUrl() const override { return base_; }
  std::string ControlUrl() const override { return control_; }

 private:
  std::string base_;
  std::string control_;
};

}  // namespace

std::unique_ptr<SimulatorProcess> StartSimulator() { return std::make_unique<Started>(); }

std::unique_ptr<SimulatorProcess> StartTlsSimulator(const std::string& mode) {
  const char* started = std::getenv("QN_IXSIM_TLS");
  if (started == nullptr || mode != started) return nullptr;
  return std::make_unique<Started>();
}

}  // namespace qn::ixtest
