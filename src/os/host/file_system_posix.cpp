#include "os/host/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace qn::os::host {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  void Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes now, so that a failing close (a deferred write error) can be reported.
  bool Close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// A temporary file that is removed again unless it was renamed into place. It stays
// locked (flock) from its creation until it is renamed or removed, so that another save's
// clean-up (RemoveStaleTemps) tells it from the leftover of a save that was killed.
struct TempFile {
  std::string path;
  UniqueFd fd{-1};
  UniqueFd lock{-1};  // a duplicate of fd, which holds the lock after fd is closed
  bool placed = false;

  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd) fd.Close();
    if (!placed && !path.empty()) ::unlink(path.c_str());
  }
};

String Reason(int error) { return FromUtf8(std::generic_category().message(error)); }

[[noreturn]] void Fail(const String& path, StringView action, StringView reason) {
  throw FileError(u"Die Datei \"" + path + u"\" konnte nicht " + String(action) + u" werden: " +
                  String(reason));
}

[[noreturn]] void FailRead(const String& path, int error) { Fail(path, u"gelesen", Reason(error)); }
[[noreturn]] void FailSave(const String& path, int error) {
  Fail(path, u"gespeichert", Reason(error));
}

std::string NativePath(const String& path, StringView action) {
  auto native = Utf16ToUtf8(path);
  if (!native || native->empty() || native->find('\0') != std::string::npos) {
    Fail(path, action, u"Der Dateiname ist ungültig.");
  }
  return *std::move(native);
}

constexpr std::size_t kSuffixLength = 10;

std::string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  std::uint64_t value = generator();
  for (std::size_t i = 0; i < kSuffixLength; ++i, value /= 36) suffix += kDigits[value % 36];
  return suffix;
}

// ".<name>.": the start of the name of every temporary file of a save of name.
std::string TempPrefix(const std::string& name) { return "." + name + "."; }

bool IsTempOf(const std::string& entry, const std::string& prefix) {
  return entry.size() == prefix.size() + kSuffixLength &&
         entry.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Removes the temporary files that saves of name left when they were killed before they
// could remove them. A save under way holds the lock on its file and is left alone; so is
// anything that is not a regular file. Nothing here makes a save fail.
void RemoveStaleTemps(const std::string& folder, const std::string& name) {
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
  if (!directory) return;
  const std::string prefix = TempPrefix(name);
  while (const dirent* entry = ::readdir(directory.get())) {
    if (!IsTempOf(entry->d_name, prefix)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Only the file that was locked: the name may have been taken over meanwhile.
    struct stat opened {
    }, named{};
    if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      ::unlink(path.c_str());
    }
  }
}

// Creates and locks ".<name>.<random>" beside the target. The mode 0666 lets the umask
// decide for a new file, as for any file a program creates.
void CreateTemp(TempFile& temp, const std::string& folder, const std::string& name,
                const String& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "/" + TempPrefix(name) + RandomSuffix();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) FailSave(path, errno);
      continue;
    }
    temp.path = std::move(candidate);
    temp.fd.Reset(fd);
    if (::flock(fd, LOCK_EX) != 0) FailSave(path, errno);
    temp.lock.Reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!temp.lock) FailSave(path, errno);
    // Another save's clean-up may have taken the new file for a stale one before it was
    // locked: then its name is gone, and another name is tried.
    struct stat info {};
    if (::fstat(fd, &info) != 0) FailSave(path, errno);
    if (info.st_nlink > 0) return;
    temp.path.clear();
    temp.lock.Reset(-1);
    temp.fd.Reset(-1);
  }
  FailSave(path, EEXIST);
}

}  // namespace

PosixFileSystem::PosixFileSystem(WriteHook afterWrite) : afterWrite_(std::move(afterWrite)) {}

bool PosixFileSystem::FileExists(const String& path) {
  const auto native = Utf16ToUtf8(path);
  if (!native || native->empty()) return false;
  struct stat info {};
  return ::stat(native->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string PosixFileSystem::ReadFile(const String& path, std::size_t maxBytes) {
  const std::string native = NativePath(path, u"gelesen");
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) FailRead(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) FailRead(path, errno);
  if (!S_ISREG(info.st_mode)) Fail(path, u"gelesen", u"Das ist keine gewöhnliche Datei.");

  const String tooLarge =
      u"Die Datei ist größer als " + FromUtf8(std::to_string(maxBytes)) + u" Bytes.";
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > maxBytes) Fail(path, u"gelesen", tooLarge);

  // The size is only a hint (files in /proc report 0, a file may grow meanwhile):
  // reading stops one byte past the limit, which is enough to know it is too large.
  const std::size_t readLimit =
      maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
  std::string content;
  content.reserve(static_cast<std::size_t>(size) + 1);
  char buffer[64 * 1024];
  while (content.size() < readLimit) {
    const std::size_t wanted = std::min(sizeof buffer, readLimit - content.size());
    const ssize_t got = ::read(fd.get(), buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailRead(path, errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  if (content.size() > maxBytes) Fail(path, u"gelesen", tooLarge);
  return content;
}

void PosixFileSystem::ReplaceContent(const String& path, std::string_view content) {
  const std::string native = NativePath(path, u"gespeichert");
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : native.substr(0, slash);
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty()) FailSave(path, EISDIR);

  struct stat original {};
  const bool replacing = ::stat(native.c_str(), &original) == 0 && S_ISREG(original.st_mode);
  // A file nobody may write to is protected by its user, and Windows refuses to replace
  // it. rename(2) would replace it all the same (it needs only the folder's permission),
  // and for root every access check passes: the mode bits themselves decide, before
  // anything is written.
  if (replacing && (original.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) FailSave(path, EACCES);

  RemoveStaleTemps(folder, name);
  TempFile temp;
  CreateTemp(temp, folder, name, path);
  std::size_t written = 0;
  while (written < content.size()) {
    const std::size_t chunk = std::min(kWriteChunk, content.size() - written);
    const ssize_t done = ::write(temp.fd.get(), content.data() + written, chunk);
    if (done < 0) {
      if (errno == EINTR) continue;
      FailSave(path, errno);
    }
    written += static_cast<std::size_t>(done);
    if (afterWrite_) {
      try {
        afterWrite_(written);
      } catch (const std::exception& error) {
        Fail(path, u"gespeichert", MessageOf(error));
      }
    }
  }
  if (replacing && ::fchmod(temp.fd.get(), original.st_mode & 07777) != 0) FailSave(path, errno);
  if (::fsync(temp.fd.get()) != 0) FailSave(path, errno);
  if (!temp.fd.Close()) FailSave(path, errno);
  if (::rename(temp.path.c_str(), native.c_str()) != 0) FailSave(path, errno);
  temp.placed = true;

  // Makes the rename itself durable. The new file is in place already, so a failure
  // here is not reported: the caller could not undo it anyway.
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
}

}  // namespace qn::os::host
