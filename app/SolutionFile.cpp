#include "app/SolutionFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Writes size bytes from the start of the file, retrying short writes;
// answers false on the first failure. *written counts the bytes that did
// reach the file.
bool writeFromStart(int fd, const char* data, std::size_t size,
                    std::size_t* written) {
  *written = 0;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  while (*written < size) {
    const ssize_t n = ::write(fd, data + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    *written += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t written;
  return writeFromStart(fd, text.data(), text.size(), &written);
}

enum class Attempt { kDone, kFailed, kNoNewFile };

// Writes text to a fresh file beside target and renames it over target.
// kNoNewFile means no file with target's owner could be made there; nothing
// was changed then.
Attempt replaceByRename(const std::string& target, const struct stat& old,
                        const std::string& text) {
  const std::size_t slash = target.rfind('/');  // target is an absolute path
  std::string name =
      target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return Attempt::kNoNewFile;
  const std::string temp(buffer.data());

  // A file that would change hands is better written in place.
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Attempt::kNoNewFile;
  }
  bool ok = ::fchmod(fd, old.st_mode & 07777) == 0 && writeAll(fd, text) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return Attempt::kFailed;
  }
  // Make the rename itself durable; the new content is in place either way.
  const int dir = ::open(target.substr(0, slash + 1).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Attempt::kDone;
}

// Overwrites the start of the open file with text, then cuts it to length.
// If a write or the cut fails, the bytes that were overwritten are put back.
bool overwriteInPlace(int fd, const struct stat& old, const std::string& text) {
  const std::size_t keep = std::min(
      text.size(), static_cast<std::size_t>(std::max<off_t>(old.st_size, 0)));
  std::vector<char> saved(keep);
  std::size_t got = 0;
  while (got < keep) {
    const ssize_t n = ::pread(fd, saved.data() + got, keep - got, got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }

  std::size_t written;
  if (writeFromStart(fd, text.data(), text.size(), &written) &&
      ::ftruncate(fd, static_cast<off_t>(text.size())) == 0) {
    return ::fsync(fd) == 0;
  }
  std::size_t restored;
  writeFromStart(fd, saved.data(), std::min(written, keep), &restored);
  if (written > keep) ::ftruncate(fd, old.st_size);
  return false;
}

}  // namespace

bool replaceFileContent(const char* path, const std::string& text) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return false;
  const std::string target(resolved);
  ::free(resolved);

  // Opening for writing first refuses a file its user may not write, which a
  // rename in a writable directory would otherwise replace.
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old;
  if (::fstat(fd, &old) != 0) {
    ::close(fd);
    return false;
  }
  Attempt attempt = Attempt::kNoNewFile;
  if (S_ISREG(old.st_mode)) attempt = replaceByRename(target, old, text);
  bool ok = attempt == Attempt::kDone;
  if (attempt == Attempt::kNoNewFile) ok = overwriteInPlace(fd, old, text);
  const bool closed = ::close(fd) == 0;
  return ok && (closed || attempt == Attempt::kDone);
}
