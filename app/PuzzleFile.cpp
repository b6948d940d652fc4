#include "app/PuzzleFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/PuzzleReader.h"

// How the file is replaced. Every step after the opening works through two
// descriptors taken when the file was opened: the file as read, and the
// folder that held it. Nothing looks the path up again, so a symbolic link or
// a folder swapped in meanwhile cannot redirect the write.
//
// - By rename, when the file has one name and its owner, group, mode,
//   attributes and flags can all be given to a new file: the solution goes to
//   an unnamed file in the folder (O_TMPFILE; a hidden named one where the
//   filesystem lacks it), which gets a name only to be swapped with the old
//   file by renameat2(RENAME_EXCHANGE). What the swap took out must be the
//   file as read; if it is not, the swap is undone.
// - Through the file otherwise: the old content is copied to a hidden file
//   beside it and flushed, the file is overwritten, cut and flushed, and the
//   copy removed; any failure writes the copy back. Where the folder takes no
//   new file, the old content is kept in memory instead.
//
// Either way the file's name must hold the file as read, unchanged, at the
// moment of the commit.

namespace {

// ---- Identity and state ----

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Same file, same content as far as a rename cannot change: a rename moves
// the change time of the file it moves.
bool sameContent(const struct stat& a, const struct stat& b) {
  return sameFile(a, b) && a.st_size == b.st_size &&
         sameTime(a.st_mtim, b.st_mtim);
}

// Same file, untouched: content, links, owner, mode and attributes all move
// the change time.
bool sameState(const struct stat& a, const struct stat& b) {
  return sameContent(a, b) && sameTime(a.st_ctim, b.st_ctim);
}

// ---- Finding the folder ----

// Opens the folder named by a path of components, one at a time, so that a
// path longer than PATH_MAX is still walked. start is the folder a relative
// path starts in; it is not closed.
int openFolder(int start, const std::string& path) {
  int here = ::openat(start, path[0] == '/' ? "/" : ".",
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 0;
  while (here >= 0 && from < path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (to > from) {
      const std::string part = path.substr(from, to - from);
      const int next =
          ::openat(here, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(here);
      here = next;
    }
    from = to + 1;
  }
  return here;
}

// Finds the folder entry, not a symbolic link, that path leads to, following
// every link on the way. Answers the folder's descriptor, or -1.
int locate(std::string path, std::string* name) {
  int folder = ::openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int links = 0; folder >= 0 && links < 40; ++links) {
    const std::size_t slash = path.rfind('/');
    const std::string base =
        slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") break;  // a folder
    if (slash != std::string::npos) {
      const int inner = openFolder(folder, path.substr(0, slash + 1));
      ::close(folder);
      folder = inner;
      if (folder < 0) break;
    }
    struct stat entry {};
    if (::fstatat(folder, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
      break;
    if (!S_ISLNK(entry.st_mode)) {
      *name = base;
      return folder;
    }
    std::vector<char> target(entry.st_size > 0 ? entry.st_size + 1 : 4096);
    const ssize_t n =
        ::readlinkat(folder, base.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) break;
    path.assign(target.data(), static_cast<std::size_t>(n));
  }
  if (folder >= 0) ::close(folder);
  return -1;
}

// ---- Reading and writing ----

// Writes all of data at offset, retrying short writes.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Makes text the whole content of fd and flushes it.
bool writeWhole(int fd, const std::string& text) {
  return writeAllAt(fd, text.data(), text.size(), 0) &&
         ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 &&
         ::fsync(fd) == 0;
}

// Copies the whole content of from over to, cuts to and flushes it.
bool copyWhole(int from, int to) {
  char chunk[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, chunk, sizeof chunk, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!writeAllAt(to, chunk, static_cast<std::size_t>(n), offset))
      return false;
    offset += n;
  }
  return ::ftruncate(to, offset) == 0 && ::fsync(to) == 0;
}

// The most a file overwritten in place with no copy beside it may hold: all
// of it is kept in memory to be put back if the overwrite fails.
constexpr std::size_t kMaxInMemory = 1 << 20;

// Reads the whole file into *content; false if that fails or it is larger
// than kMaxInMemory.
bool readWhole(int fd, std::string* content) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, content->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content->append(chunk, static_cast<std::size_t>(n));
    if (content->size() > kMaxInMemory) return false;
  }
}

// ---- New files beside the old one ----

// Errors that mean the folder or filesystem will not let a new file stand
// in for the old one: the file is then written through instead. Any other
// error fails the write.
bool refusedHere(int error) {
  return error == EACCES || error == EPERM || error == EROFS ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
         error == EBUSY || error == ENOSYS || error == EXDEV;
}

// A hidden name beside name: "." + name + suffix + six random characters,
// the name cut so that the whole fits where name did.
std::string hiddenName(const std::string& name, const char* suffix) {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(::getpid()) << 20);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
    }
  }
  std::string hidden = "." + name.substr(0, 240) + suffix;
  for (unsigned char byte : random) hidden += kChars[byte % 62];
  return hidden;
}

// Creates a new empty file of mode 0600 in folder under a fresh hidden name,
// stored in *created.
int createHidden(int folder, const std::string& name, const char* suffix,
                 std::string* created) {
  for (int tries = 0; tries < 100; ++tries) {
    *created = hiddenName(name, suffix);
    const int fd =
        ::openat(folder, created->c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed file fd the name in folder.
bool giveName(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  // Without the privilege that takes, through its /proc entry.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// ---- Keeping what the old file had ----

// The names of fd's extended attributes; false when they cannot be listed
// (a filesystem without attributes has none).
bool attributeNames(int fd, std::vector<std::string>* names) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;
  }
  // The list holds the names one after another, each ended by a NUL.
  names->clear();
  for (std::size_t at = 0; at < list.size(); at += names->back().size() + 1)
    names->emplace_back(&list[at]);
  return true;
}

bool attributeValue(int fd, const char* name, std::vector<char>* value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives to exactly the extended attributes of from, POSIX ACLs included,
// removing any it got from its folder.
bool copyAttributes(int from, int to) {
  std::vector<std::string> names, inherited;
  std::vector<char> value;
  if (!attributeNames(from, &names) || !attributeNames(to, &inherited))
    return false;
  for (const std::string& attribute : names) {
    if (!attributeValue(from, attribute.c_str(), &value) ||
        ::fsetxattr(to, attribute.c_str(), value.data(), value.size(), 0) != 0)
      return false;
  }
  for (const std::string& attribute : inherited) {
    if (std::find(names.begin(), names.end(), attribute) == names.end() &&
        ::fremovexattr(to, attribute.c_str()) != 0)
      return false;
  }
  return true;
}

// The file's inode flags (as chattr sets them), or 0 where the filesystem
// has none.
int flagsOf(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

// Gives to the inode flags of from; false when they do not take.
bool copyFlags(int from, int to) {
  int flags = flagsOf(from);
  if (flagsOf(to) == flags) return true;
  return ::ioctl(to, FS_IOC_SETFLAGS, &flags) == 0 && flagsOf(to) == flags;
}

// Blocks the signals that ask the program to end, and lets them act when it
// goes out of scope, once the folder is in order again.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
      sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before);
  }
  ~SignalHold() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t before;
};

}  // namespace

PuzzleFile::PuzzleFile(const char* path) {
  file = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return;
  // The folder counts only if its entry names the very file opened.
  folder = locate(path, &name);
  struct stat opened {
  }, entry{};
  if (folder >= 0 &&
      (::fstat(file, &opened) != 0 ||
       ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
       !sameFile(opened, entry))) {
    ::close(folder);
    folder = -1;
  }
  // A real descriptor, where the folder may be read, can also be flushed.
  if (folder >= 0) {
    const int readable =
        ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
      ::close(folder);
      folder = readable;
    }
  }
}

PuzzleFile::~PuzzleFile() {
  if (file >= 0) ::close(file);
  if (folder >= 0) ::close(folder);
}

bool PuzzleFile::read(BruteForceSudokuSolver& solver) {
  if (file < 0) return false;
  struct stat before {};
  const bool statted = ::fstat(file, &before) == 0;
  const bool ok = readPuzzleFile(file, solver);
  settled = statted && ::fstat(file, &state) == 0 && sameState(before, state);
  return ok;
}

bool PuzzleFile::nameHoldsFileAsRead() const {
  struct stat now {};
  return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameState(now, state);
}

bool PuzzleFile::syncFolder() const {
  // A folder that may not be read is held by an O_PATH descriptor, which
  // cannot be flushed.
  return ::fsync(folder) == 0 || errno == EBADF;
}

bool PuzzleFile::replace(const std::string& text) {
  if (folder < 0 || !settled || !S_ISREG(state.st_mode)) return false;
  const SignalHold hold;
  // Opening the file for writing refuses one its user may not write (or an
  // immutable or append-only one), which a rename in a writable folder would
  // otherwise replace.
  const int out = ::openat(folder, name.c_str(),
                           O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (out < 0) return false;
  struct stat opened {};
  bool ok = false;
  if (::fstat(out, &opened) == 0 && sameState(opened, state)) {
    const Attempt attempt = state.st_nlink == 1 ? replaceByRename(text)
                                                : Attempt::kWriteThrough;
    ok = attempt == Attempt::kWriteThrough ? writeThrough(out, text)
                                           : attempt == Attempt::kDone;
  }
  // Once flushed, the content is in place whatever close answers.
  ::close(out);
  return ok;
}

PuzzleFile::Attempt PuzzleFile::replaceByRename(const std::string& text) {
  // A folder whose entries may not be removed would keep a temporary name.
  if ((flagsOf(folder) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
    return Attempt::kWriteThrough;

  std::string temp;
  bool named = false;
  int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = createHidden(folder, name, ".", &temp);  // no O_TMPFILE here
    named = fd >= 0;
  }
  if (fd < 0)
    return refusedHere(errno) ? Attempt::kWriteThrough : Attempt::kFailed;

  // Undoes everything so far; answers how the attempt ended.
  const auto abandon = [&](Attempt attempt) {
    ::close(fd);
    if (named) ::unlinkat(folder, temp.c_str(), 0);
    return attempt;
  };
  // A step that failed: one the folder or filesystem refuses sends the
  // solution through the file instead.
  const auto failed = [&]() {
    return abandon(refusedHere(errno) ? Attempt::kWriteThrough
                                      : Attempt::kFailed);
  };

  struct stat got {};
  if (!writeAllAt(fd, text.data(), text.size(), 0) || ::fstat(fd, &got) != 0)
    return abandon(Attempt::kFailed);
  if ((got.st_uid != state.st_uid || got.st_gid != state.st_gid) &&
      ::fchown(fd, state.st_uid, state.st_gid) != 0)
    return failed();
  if (::fchmod(fd, state.st_mode & 07777) != 0) return failed();
  if (!copyAttributes(file, fd) || !copyFlags(file, fd)) return failed();
  // Some filesystems answer a chmod or chown that does not take.
  if (::fstat(fd, &got) != 0) return abandon(Attempt::kFailed);
  if ((got.st_mode & 07777) != (state.st_mode & 07777) ||
      got.st_uid != state.st_uid || got.st_gid != state.st_gid)
    return abandon(Attempt::kWriteThrough);
  if (::fsync(fd) != 0) return abandon(Attempt::kFailed);

  // The name exists only from here to the swap, so a kill leaves it behind
  // as rarely as can be; the file's own state is checked first.
  if (!nameHoldsFileAsRead()) return abandon(Attempt::kFailed);
  if (!named) {
    temp = hiddenName(name, ".");
    // Where it cannot be named, writing through the file still works.
    if (!giveName(fd, folder, temp)) return abandon(Attempt::kWriteThrough);
    named = true;
  }
  if (::renameat2(folder, temp.c_str(), folder, name.c_str(),
                  RENAME_EXCHANGE) != 0) {
    return abandon(refusedHere(errno) ? Attempt::kWriteThrough
                                      : Attempt::kFailed);
  }
  ::close(fd);  // flushed already: what close answers changes nothing
  const auto drop = [&](Attempt attempt) {
    ::unlinkat(folder, temp.c_str(), 0);
    return attempt;
  };
  // temp now names what name held: it must be the file as read, or the
  // swap is undone.
  struct stat out {};
  if (::fstatat(folder, temp.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameContent(out, state)) {
    ::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    return drop(Attempt::kFailed);
  }
  ::unlinkat(folder, temp.c_str(), 0);  // the old file, which goes
  syncFolder();
  return Attempt::kDone;
}

bool PuzzleFile::writeThrough(int out, const std::string& text) {
  // A copy needs a folder that takes a new file and lets it go again.
  std::string copy;
  int saved = -1;
  if ((flagsOf(folder) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0) {
    saved = createHidden(folder, name, ".orig.", &copy);
    if (saved < 0 && !refusedHere(errno)) return false;
  }

  bool ok = false;
  if (saved < 0) {
    // No copy may be made: keep the old content in memory instead.
    std::string old;
    if (readWhole(file, &old)) {
      ok = writeWhole(out, text);
      if (!ok) writeWhole(out, old);
    }
  } else {
    // The copy must be on disk, under its name, before the file is touched.
    bool keepCopy = false;
    if (copyWhole(file, saved) && syncFolder()) {
      ok = writeWhole(out, text);
      // Put back what the file held; the copy stays if even that fails.
      keepCopy = !ok && !copyWhole(saved, out);
    }
    ::close(saved);
    if (!keepCopy) ::unlinkat(folder, copy.c_str(), 0);
    syncFolder();
  }
  return ok;
}
