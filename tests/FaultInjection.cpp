// Preloaded into sudoku-solve by the end-to-end tests to make the calls that
// write a file fail. It wraps the calls the program makes to replace a file
// (openat, fchown, fchmod, fsetxattr, fremovexattr, pread, pwrite,
// ftruncate, fsync, linkat, renameat, renameat2, unlinkat, close), and the
// checked pread that a build with _FORTIFY_SOURCE calls instead where it
// knows the buffer's size; calls on descriptors 0, 1 and 2 are left alone.
// Set in the environment:
//
//   FAULT_TRACE=path     append the name of each wrapped call to path
//   FAULT_AT=n           the n-th wrapped call (from 1) fails ...
//   FAULT_ERRNO=e        ... with errno e (default EIO)
//   FAULT_KILL=1         ... or kills the process with SIGKILL instead
//   FAULT_DENY_TEMP=1    creating a file fails with EACCES, as in a folder
//                        its user may not write to
//   FAULT_NO_TMPFILE=1   O_TMPFILE fails with EOPNOTSUPP, as on a
//                        filesystem without it
//   FAULT_NO_RENAME_FLAGS=1  renameat2 with a flag (RENAME_EXCHANGE,
//                        RENAME_NOREPLACE) fails with EINVAL, as on FUSE
//                        and NFS
//   FAULT_IGNORE=call    fchmod or fchown answers success and does nothing,
//                        as on a filesystem that ignores it
//   FAULT_WRITE_CHUNK=n  each pwrite() writes at most n bytes
//   FAULT_WRITE_LIMIT=n  once n bytes have been written, the next pwrite()
//                        fails with ENOSPC, as on a disk that fills up
//                        halfway; later writes succeed, as overwriting bytes
//                        a file already has does on a full disk
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

long setting(const char* name, long otherwise) {
  const char* value = getenv(name);
  return value != nullptr ? atol(value) : otherwise;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct Settings {
  const char* trace = getenv("FAULT_TRACE");
  long at = setting("FAULT_AT", 0);
  int error = static_cast<int>(setting("FAULT_ERRNO", EIO));
  bool kill = setting("FAULT_KILL", 0) != 0;
  bool denyTemp = setting("FAULT_DENY_TEMP", 0) != 0;
  bool noTmpfile = setting("FAULT_NO_TMPFILE", 0) != 0;
  bool noRenameFlags = setting("FAULT_NO_RENAME_FLAGS", 0) != 0;
  const char* ignore = getenv("FAULT_IGNORE");
  long writeChunk = setting("FAULT_WRITE_CHUNK", 0);
  long writeLimit = setting("FAULT_WRITE_LIMIT", -1);
  long calls = 0;
};

Settings& settings() {
  static Settings s;
  return s;
}

// Counts one wrapped call; answers true, with errno set, when it must fail.
bool fails(const char* name) {
  Settings& s = settings();
  ++s.calls;
  if (s.trace != nullptr) {
    // The libc's own calls: this file is not the program's.
    static const auto open = real<int (*)(const char*, int, ...)>("open");
    static const auto write =
        real<ssize_t (*)(int, const void*, size_t)>("write");
    static const auto close = real<int (*)(int)>("close");
    const int fd =
        open(s.trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write(fd, name, strlen(name));
      write(fd, "\n", 1);
      close(fd);
    }
  }
  if (s.calls != s.at) return false;
  if (s.kill) raise(SIGKILL);
  errno = s.error;
  return true;
}

// Whether the call named must answer success without doing anything.
bool ignored(const char* name) {
  return settings().ignore != nullptr && strcmp(settings().ignore, name) == 0;
}

int openatWith(const char* function, int dir, const char* path, int flags,
               va_list args) {
  using Openat = int (*)(int, const char*, int, ...);
  const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode =
      (flags & O_CREAT) != 0 || tmpfile ? va_arg(args, mode_t) : 0;
  if (settings().denyTemp && ((flags & O_CREAT) != 0 || tmpfile)) {
    errno = EACCES;
    return -1;
  }
  if (settings().noTmpfile && tmpfile) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (fails("openat")) return -1;
  return real<Openat>(function)(dir, path, flags, mode);
}

ssize_t pwriteWith(const char* function, int fd, const void* data, size_t size,
                   off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  Settings& s = settings();
  if (fd > 2) {
    if (fails("pwrite")) return -1;
    if (s.writeChunk > 0 && size > static_cast<size_t>(s.writeChunk))
      size = static_cast<size_t>(s.writeChunk);
    if (s.writeLimit == 0) {
      s.writeLimit = -1;
      errno = ENOSPC;
      return -1;
    }
    if (s.writeLimit > 0) {
      if (size > static_cast<size_t>(s.writeLimit))
        size = static_cast<size_t>(s.writeLimit);
      s.writeLimit -= static_cast<long>(size);
    }
  }
  return real<Pwrite>(function)(fd, data, size, offset);
}

ssize_t preadWith(const char* function, int fd, void* data, size_t size,
                  off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  if (fd > 2 && fails("pread")) return -1;
  return real<Pread>(function)(fd, data, size, offset);
}

// Checked reads: the C library's own check of the buffer's size, and then
// the read, which may fail as pread's.
ssize_t preadCheckedWith(const char* function, int fd, void* data, size_t size,
                         off_t offset, size_t capacity) {
  using PreadChecked = ssize_t (*)(int, void*, size_t, off_t, size_t);
  if (fd > 2 && size <= capacity && fails("pread")) return -1;
  return real<PreadChecked>(function)(fd, data, size, offset, capacity);
}

int ftruncateWith(const char* function, int fd, off_t length) {
  using Ftruncate = int (*)(int, off_t);
  if (fd > 2 && fails("ftruncate")) return -1;
  return real<Ftruncate>(function)(fd, length);
}

}  // namespace

extern "C" {

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openatWith("openat", dir, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openatWith("openat64", dir, path, flags, args);
  va_end(args);
  return fd;
}

int fchown(int fd, uid_t owner, gid_t group) {
  static const auto realFchown = real<int (*)(int, uid_t, gid_t)>("fchown");
  if (fd > 2 && fails("fchown")) return -1;
  if (ignored("fchown")) return 0;
  return realFchown(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
  static const auto realFchmod = real<int (*)(int, mode_t)>("fchmod");
  if (fd > 2 && fails("fchmod")) return -1;
  if (ignored("fchmod")) return 0;
  return realFchmod(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size,
              int flags) {
  static const auto realFsetxattr =
      real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  if (fd > 2 && fails("fsetxattr")) return -1;
  return realFsetxattr(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
  static const auto realFremovexattr =
      real<int (*)(int, const char*)>("fremovexattr");
  if (fd > 2 && fails("fremovexattr")) return -1;
  return realFremovexattr(fd, name);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  return preadWith("pread", fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  return preadWith("pread64", fd, data, size, offset);
}

ssize_t __pread_chk(int fd, void* data, size_t size, off_t offset,
                    size_t capacity) {
  return preadCheckedWith("__pread_chk", fd, data, size, offset, capacity);
}

ssize_t __pread64_chk(int fd, void* data, size_t size, off_t offset,
                      size_t capacity) {
  return preadCheckedWith("__pread64_chk", fd, data, size, offset, capacity);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return pwriteWith("pwrite", fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  return pwriteWith("pwrite64", fd, data, size, offset);
}

int ftruncate(int fd, off_t length) {
  return ftruncateWith("ftruncate", fd, length);
}

int ftruncate64(int fd, off_t length) {
  return ftruncateWith("ftruncate64", fd, length);
}

int fsync(int fd) {
  static const auto realFsync = real<int (*)(int)>("fsync");
  if (fd > 2 && fails("fsync")) return -1;
  return realFsync(fd);
}

int close(int fd) {
  static const auto realClose = real<int (*)(int)>("close");
  if (fd > 2 && fails("close")) {
    // Linux frees the descriptor even when close fails.
    const int error = errno;
    realClose(fd);
    errno = error;
    return -1;
  }
  return realClose(fd);
}

int linkat(int fromDir, const char* from, int toDir, const char* to,
           int flags) {
  static const auto realLinkat =
      real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (fails("linkat")) return -1;
  return realLinkat(fromDir, from, toDir, to, flags);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to,
              unsigned flags) {
  static const auto realRenameat2 =
      real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (fails("renameat2")) return -1;
  if (settings().noRenameFlags && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return realRenameat2(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto realRenameat =
      real<int (*)(int, const char*, int, const char*)>("renameat");
  if (fails("renameat")) return -1;
  return realRenameat(fromDir, from, toDir, to);
}

int unlinkat(int dir, const char* path, int flags) {
  static const auto realUnlinkat =
      real<int (*)(int, const char*, int)>("unlinkat");
  if (fails("unlinkat")) return -1;
  return realUnlinkat(dir, path, flags);
}

}  // extern "C"
