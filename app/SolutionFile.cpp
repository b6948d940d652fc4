#include "app/SolutionFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Writes text from the start of the file, retrying short writes; answers
// false on the first failure.
bool writeAll(int fd, const std::string& text) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Errors that mean no new file may be made in the folder, or none with the
// old file's owner, as when its user may not write to the folder: the file
// is then overwritten in place instead. Any other error fails the write.
bool deniedHere(int error) { return error == EACCES || error == EPERM; }

enum class Attempt { kDone, kFailed, kNoNewFile };

// Writes text to a fresh file beside target and renames it over target.
// kNoNewFile means no file with target's owner may be made there; nothing
// was changed then.
Attempt replaceByRename(const std::string& target, const struct stat& old,
                        const std::string& text) {
  const std::size_t slash = target.rfind('/');  // target is an absolute path
  // Cut so that the temporary name fits where the old one did.
  const std::string base = target.substr(slash + 1, 240);
  std::string name = target.substr(0, slash + 1) + "." + base + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return deniedHere(errno) ? Attempt::kNoNewFile : Attempt::kFailed;
  const std::string temp(buffer.data());

  // A file that may not change hands is better written in place.
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    const bool denied = deniedHere(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return denied ? Attempt::kNoNewFile : Attempt::kFailed;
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

// The most a file overwritten in place may hold: all of it is kept in memory
// to be put back if the overwrite fails.
constexpr std::size_t kMaxInPlace = 1 << 20;

// Reads the whole file into *content; false if that fails or it is larger
// than kMaxInPlace.
bool readWhole(int fd, std::string* content) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, content->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content->append(chunk, static_cast<std::size_t>(n));
    if (content->size() > kMaxInPlace) return false;
  }
}

// Writes content back over the file at target, as well as it can.
void restore(const std::string& target, const std::string& content) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (writeAll(fd, content)) {
    ::ftruncate(fd, static_cast<off_t>(content.size()));
    ::fsync(fd);
  }
  ::close(fd);
}

// Overwrites the file open as fd with text and closes fd. The old content is
// read first; if any write, the cut, the flush or the close fails, it is
// written back.
bool overwriteInPlace(int fd, const std::string& target,
                      const std::string& text) {
  std::string saved;
  if (!readWhole(fd, &saved)) {
    ::close(fd);
    return false;
  }
  bool ok = writeAll(fd, text) &&
            ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) restore(target, saved);
  return ok;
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
  if (attempt == Attempt::kNoNewFile) return overwriteInPlace(fd, target, text);
  // fd was only opened to check for write access; nothing to lose here.
  ::close(fd);
  return attempt == Attempt::kDone;
}
