#include "support/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

#include "support/Fatal.hpp"

namespace tarnex {

namespace {

// "cannot <action> `<path>': <reason of errno>".
[[noreturn]] void failWithErrno(std::string_view action, std::string_view path, int error) {
  fatal("cannot " + std::string(action) + " `" + std::string(path) + "': " + std::strerror(error));
}

// The mode a newly created file gets: 0666 without the process's umask bits.
mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes all of `text` to `fd`; false with errno set on failure.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The pieces of a text written to an open file; a failed write stops the producer.
class FileSink final : public TextSink {
 public:
  struct Failed {
    int error;
  };

  explicit FileSink(int fd) : fd_(fd) {}

  void write(std::string_view piece) override {
    if (!writeAll(fd_, piece)) throw Failed{errno};
  }

 private:
  int fd_;
};

// The file that writing to `path` reaches: `path` itself, or, while it names a symbolic link, what
// the link points to (a relative link read from the link's own folder), so that a link is written
// through and stays a link. Gives up after as many links as the system follows.
std::string linkTarget(std::string_view path) {
  constexpr int maxLinks = 40;
  std::string current(path);
  for (int links = 0; links < maxLinks; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string pointee(static_cast<std::size_t>(info.st_size) + 1, '\0');
    for (;;) {
      ssize_t length = ::readlink(current.c_str(), pointee.data(), pointee.size());
      if (length < 0) return current;
      if (static_cast<std::size_t>(length) < pointee.size()) {
        pointee.resize(static_cast<std::size_t>(length));
        break;
      }
      pointee.resize(pointee.size() * 2);  // the link grew since it was asked for
    }
    std::size_t slash = current.rfind('/');
    if (pointee.starts_with('/') || slash == std::string::npos) {
      current = std::move(pointee);
    } else {
      current.resize(slash + 1);
      current += pointee;
    }
  }
  failWithErrno("write", path, ELOOP);
}

// Writes what `produce` gives into the open file `fd` and closes it; a failure names `path`.
void writeOpenFile(int fd, std::string_view path, const std::function<void(TextSink&)>& produce) {
  FileSink sink(fd);
  try {
    produce(sink);
  } catch (const FileSink::Failed& failed) {
    ::close(fd);
    failWithErrno("write", path, failed.error);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) failWithErrno("write", path, errno);
}

}  // namespace

bool isExistingNonDirectory(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<FileIdentity> fileIdentity(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

std::string readWholeFile(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) failWithErrno("read", path, ENOENT);
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failWithErrno("read", path, errno);
  std::string text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      failWithErrno("read", path, error);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::string readWholeStream(std::istream& in, std::string_view name) {
  std::ostringstream content;
  if (in.peek() != std::istream::traits_type::eof()) content << in.rdbuf();
  if (in.bad()) fatal("cannot read " + std::string(name));
  return std::move(content).str();
}

void replaceFileContent(std::string_view path, std::string_view text) {
  replaceFileContent(path, [text](TextSink& sink) { sink.write(text); });
}

void replaceFileContent(std::string_view path, const std::function<void(TextSink&)>& produce) {
  if (path.empty()) failWithErrno("write", path, ENOENT);
  if (path.find('\0') != std::string_view::npos) failWithErrno("write", path, EINVAL);
  const std::string target = linkTarget(path);
  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) failWithErrno("write", path, EISDIR);
  mode_t mode = exists ? (existing.st_mode & 07777) : newFileMode();

  // Beside the target, so the rename stays within one file system.
  std::string temporary = target + ".tmp-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    // A folder that takes no new file may still hold a writable one: write that in place.
    int error = errno;
    if (!exists || !S_ISREG(existing.st_mode)) failWithErrno("write", path, error);
    fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) failWithErrno("write", path, errno);
    writeOpenFile(fd, path, produce);
    return;
  }
  bool written = ::fchmod(fd, mode) == 0;
  int error = errno;
  if (written) {
    FileSink sink(fd);
    try {
      produce(sink);
    } catch (const FileSink::Failed& failed) {
      written = false;
      error = failed.error;
    } catch (...) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw;
    }
  }
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    failWithErrno("write", path, error);
  }
}

}  // namespace tarnex
