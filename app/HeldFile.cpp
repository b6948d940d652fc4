#include "app/HeldFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/PuzzleReader.h"

namespace {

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
  // As the kernel does, at most 40 links are followed.
  for (int links = 0; folder >= 0 && links <= 40; ++links) {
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

// The descriptor that holds a read lease, or -1.
volatile sig_atomic_t readLeased = -1;

// A read lease breaks when someone opens the file to write, who then waits
// until the lease is let go. Before the run writes, it lets go at once: it
// will refuse, and the opener need not wait for the end of the search.
void letGoOnBreak(int, siginfo_t* info, void*) {
  if (info->si_fd == readLeased) {
    ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
    readLeased = -1;
  }
}

// How long the kernel lets a lease holder keep a waiting opener out.
double leaseBreakSeconds() {
  const int fd = ::open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC);
  char text[32] = {};
  const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
  if (fd >= 0) ::close(fd);
  return n > 0 ? std::atof(text) : 45;
}

// Opens the regular file that path leads to for reading, or answers -1.
// Through an O_PATH descriptor first, which opens nothing, so that a FIFO
// or a device is never opened; the file is then reopened through it, so
// that the name cannot have been given to something else meanwhile.
int openRegular(const char* path) {
  const int handle = ::open(path, O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat found {};
  int file = -1;
  if (::fstat(handle, &found) == 0 && S_ISREG(found.st_mode)) {
    file = ::open(procPath(handle).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // Without /proc, by the name again, never waiting, and only if it is
    // still the file found.
    struct stat opened {};
    if (file < 0 && errno == ENOENT) {
      file = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (file >= 0 &&
          (::fstat(file, &opened) != 0 || !sameFile(opened, found))) {
        ::close(file);
        file = -1;
      }
    }
  }
  ::close(handle);
  return file;
}

}  // namespace

HeldFile::HeldFile(const char* path) {
  file_ = openRegular(path);
  if (file_ < 0) return;
  try {
    // The folder counts only if its entry names the very file opened.
    folder_ = locate(path, &name_);
  } catch (const std::bad_alloc&) {
    folder_ = -1;
  }
  struct stat opened {};
  if (folder_ >= 0 &&
      (::fstat(file_, &opened) != 0 || !names(folder_, name_, opened))) {
    ::close(folder_);
    folder_ = -1;
  }
  // A real descriptor, where the folder may be read, can also be flushed.
  if (folder_ >= 0) {
    const int readable =
        ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
      ::close(folder_);
      folder_ = readable;
    }
  }
}

HeldFile::~HeldFile() {
  if (file_ >= 0) ::close(file_);  // lets go of the lease and the claim too
  if (folder_ >= 0) ::close(folder_);
}

bool HeldFile::read(BruteForceSudokuSolver& solver) {
  if (file_ < 0) return false;
  // From here on, whoever opens the file to write is seen.
  takeLease(F_RDLCK);
  FileState before;
  const bool taken = captureState(file_, true, &before) == Status::kOk;
  // Digesting moves the offset (it looks for holes): the puzzle is read
  // from the start.
  if (::lseek(file_, 0, SEEK_SET) != 0) return false;
  const bool ok = readPuzzleFile(file_, solver);
  // The content the puzzle came from is the one digested.
  settled_ = taken && captureState(file_, true, &state_) == Status::kOk &&
             sameState(before, state_, true) &&
             sameTime(before.info.st_ctim, state_.info.st_ctim);
  return ok;
}

void HeldFile::takeLease(int type) {
  if (type == F_RDLCK) {
    // The break is told by SIGIO, with the descriptor.
    struct sigaction action {};
    action.sa_sigaction = letGoOnBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGIO, &action, nullptr);
    ::fcntl(file_, F_SETSIG, SIGIO);
    readLeased = file_;
  }
  if (::fcntl(file_, F_SETLEASE, type) == 0) {
    lease = Lease::kHeld;
    leaseType = type;
    ::clock_gettime(CLOCK_BOOTTIME, &leasedAt);
    leaseLasts = leaseBreakSeconds();
  } else {
    // EAGAIN: someone has it open (to write, for a read lease). Any other
    // error: not the owner, or a filesystem without leases.
    lease = errno == EAGAIN ? Lease::kRefused : Lease::kNone;
    readLeased = -1;
  }
}

void HeldFile::letGo() {
  if (lease != Lease::kHeld) return;
  readLeased = -1;
  ::fcntl(file_, F_SETLEASE, F_UNLCK);
  lease = Lease::kNone;
}

Status HeldFile::claim() {
  if (::flock(file_, LOCK_EX | LOCK_NB) == 0) return Status::kOk;
  return errno == EWOULDBLOCK ? Status::kChanged : Status::kOk;
}

Status HeldFile::exclusive() const {
  if (lease == Lease::kRefused) return Status::kChanged;
  if (lease == Lease::kNone || ::fcntl(file_, F_GETLEASE) == leaseType)
    return Status::kOk;
  // A read lease breaks as someone opens the file to write: a change. A
  // write lease breaks as anyone opens it, who then waits until it is let
  // go, or until the kernel's time runs out.
  if (leaseType == F_RDLCK) return Status::kChanged;
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const double held = static_cast<double>(now.tv_sec - leasedAt.tv_sec) +
                      static_cast<double>(now.tv_nsec - leasedAt.tv_nsec) / 1e9;
  return held + 1 < leaseLasts ? Status::kOk : Status::kChanged;
}

void HeldFile::keepLeaseThroughBreak() { readLeased = -1; }

Status HeldFile::mayWrite() const {
  // What an open for writing would refuse, a rename in a writable folder
  // would otherwise replace; the check goes to the file held, not the name.
  if ((state_.flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    return Status::kFailed;
  if (::faccessat(AT_FDCWD, procPath(file_).c_str(), W_OK, 0) == 0)
    return Status::kOk;
  // Without /proc, the entry is asked instead: whatever it holds by then,
  // the checks around the swap see it.
  if (errno == ENOENT &&
      ::faccessat(folder_, name_.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return Status::kOk;
  return Status::kFailed;
}

Status HeldFile::holdsFileAsRead(const std::string& entry, bool withContent,
                                 nlink_t extraLinks) const {
  if (!names(folder_, entry, state_.info)) return Status::kChanged;
  FileState now;
  const Status taken = captureState(file_, withContent, &now);
  if (taken != Status::kOk) return taken;
  now.info.st_nlink -= extraLinks;
  return sameState(now, state_, withContent) ? Status::kOk : Status::kChanged;
}

Status HeldFile::reopenForWriting() {
  // On an overlay, the first open to write copies a lower layer's file up,
  // which splits its hard links: such a file is refused before that open.
  struct statfs filesystem {};
  if (state_.info.st_nlink > 1 && ::fstatfs(file_, &filesystem) == 0 &&
      filesystem.f_type == OVERLAYFS_SUPER_MAGIC)
    return Status::kFailed;
  // Our own read lease would hold this very open back.
  letGo();
  // O_NONBLOCK makes the open fail rather than wait on another's lease.
  const int writable = ::open(procPath(file_).c_str(),
                              O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (writable < 0) return Status::kFailed;
  struct stat opened {};
  if (!freshStat(writable, &opened) || !sameFile(opened, state_.info)) {
    ::close(writable);
    return Status::kChanged;
  }
  // The lease is granted only when no other descriptor has the file open,
  // the one it was read through included; the claim goes with it.
  ::close(file_);
  file_ = writable;
  const Status claimed = claim();
  if (claimed != Status::kOk) return claimed;
  // Refused because someone has the file open, it is not written; refused
  // to a user who does not own it, or where leases do not work, the checks
  // are all there is.
  takeLease(F_WRLCK);
  return lease == Lease::kRefused ? Status::kChanged : Status::kOk;
}

bool HeldFile::syncFolder() const {
  // A folder that may not be read is held by an O_PATH descriptor, which
  // cannot be flushed.
  return ::fsync(folder_) == 0 || errno == EBADF;
}
