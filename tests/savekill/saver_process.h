#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace qn::savekill {

// One process that runs SaveUntilKilled on a folder: a fork of the test on the host,
// qn_config_saver.exe from the test's folder on Windows. Its standard output is read
// through a pipe; its standard error stays the test's. Killed when it goes out of scope.
class SaverProcess {
 public:
  explicit SaverProcess(const std::filesystem::path& folder);
  ~SaverProcess();
  SaverProcess(const SaverProcess&) = delete;
  SaverProcess& operator=(const SaverProcess&) = delete;

  // Waits for the next byte of its output; -1 when it ended without writing one more.
  int NextReport();
  // Ends it at once (SIGKILL; TerminateProcess on Windows), waits until it is gone and
  // appends the rest of its output to reports. False, with how it ended in ending, when
  // it had ended by itself.
  bool Kill(std::string& reports, std::string& ending);

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace qn::savekill
