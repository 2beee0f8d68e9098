#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#include "save_kill.h"
#include "saver_process.h"

namespace qn::savekill {

namespace {

[[noreturn]] void Throw(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(-1); }
  int get() const noexcept { return fd_; }
  void Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

struct SaverProcess::Running {
  pid_t pid = -1;
  Fd output;
  bool ended = false;
};

SaverProcess::SaverProcess(const std::filesystem::path& folder)
    : running_(std::make_unique<Running>()) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Throw(errno, "pipe");
  running_->output.Reset(ends[0]);
  // The write end closes here right after the fork, so a read sees the end of the output
  // as soon as the saver is gone.
  const Fd input(ends[1]);
  // What the test has buffered would otherwise be written twice.
  std::fflush(nullptr);
  running_->pid = ::fork();
  if (running_->pid < 0) Throw(errno, "fork");
  if (running_->pid == 0) {
    // The saver never returns into the test: it is killed, or it ends here when it fails.
    if (::dup2(input.get(), STDOUT_FILENO) == STDOUT_FILENO) SaveUntilKilled(folder);
    ::_exit(1);
  }
}

SaverProcess::~SaverProcess() {
  if (running_->ended) return;
  ::kill(running_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(running_->pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int SaverProcess::NextReport() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = ::read(running_->output.get(), &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool SaverProcess::Kill(std::string& reports, std::string& ending) {
  // Fails only when the program has ended already; its status tells.
  ::kill(running_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(running_->pid, &status, 0) < 0) {
    if (errno != EINTR) Throw(errno, "waitpid");
  }
  running_->ended = true;
  for (int byte = NextReport(); byte >= 0; byte = NextReport()) reports += static_cast<char>(byte);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  ending = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
  return false;
}

}  // namespace qn::savekill
