// Preloaded into sudoku-solve by the end-to-end tests to make the calls that
// write a file fail. It wraps the calls the program makes to replace a file
// (open, mkostemp, fchown, fchmod, lseek, pread, write, ftruncate, fsync,
// close, rename); calls on descriptors 0, 1 and 2 are left alone. Set in the
// environment:
//
//   FAULT_TRACE=path     append the name of each wrapped call to path
//   FAULT_AT=n           the n-th wrapped call (from 1) fails ...
//   FAULT_ERRNO=e        ... with errno e (default EIO)
//   FAULT_KILL=1         ... or kills the process with SIGKILL instead
//   FAULT_DENY_TEMP=1    mkostemp always fails with EACCES, as in a folder
//                        its user may not write to
//   FAULT_WRITE_CHUNK=n  each write() writes at most n bytes
//   FAULT_WRITE_LIMIT=n  once n bytes have been written, the next write()
//                        fails with ENOSPC, as on a disk that fills up
//                        halfway; later writes succeed, as overwriting bytes
//                        a file already has does on a full disk
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

int openWith(const char* function, const char* path, int flags, va_list args) {
  using Open = int (*)(const char*, int, ...);
  const mode_t mode =
      (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  if (fails("open")) return -1;
  return real<Open>(function)(path, flags, mode);
}

int mkostempWith(const char* function, char* name, int flags) {
  using Mkostemp = int (*)(char*, int);
  if (settings().denyTemp) {
    errno = EACCES;
    return -1;
  }
  if (fails("mkostemp")) return -1;
  return real<Mkostemp>(function)(name, flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWith("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWith("open64", path, flags, args);
  va_end(args);
  return fd;
}

int mkostemp(char* name, int flags) {
  return mkostempWith("mkostemp", name, flags);
}

int mkostemp64(char* name, int flags) {
  return mkostempWith("mkostemp64", name, flags);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static const auto realFchown = real<int (*)(int, uid_t, gid_t)>("fchown");
  if (fd > 2 && fails("fchown")) return -1;
  return realFchown(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
  static const auto realFchmod = real<int (*)(int, mode_t)>("fchmod");
  if (fd > 2 && fails("fchmod")) return -1;
  return realFchmod(fd, mode);
}

off_t lseek(int fd, off_t offset, int whence) {
  static const auto realLseek = real<off_t (*)(int, off_t, int)>("lseek");
  if (fd > 2 && fails("lseek")) return -1;
  return realLseek(fd, offset, whence);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  static const auto realPread =
      real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (fd > 2 && fails("pread")) return -1;
  return realPread(fd, data, size, offset);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto realWrite =
      real<ssize_t (*)(int, const void*, size_t)>("write");
  Settings& s = settings();
  if (fd > 2) {
    if (fails("write")) return -1;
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
  return realWrite(fd, data, size);
}

int ftruncate(int fd, off_t length) {
  static const auto realFtruncate = real<int (*)(int, off_t)>("ftruncate");
  if (fd > 2 && fails("ftruncate")) return -1;
  return realFtruncate(fd, length);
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

int rename(const char* from, const char* to) {
  static const auto realRename =
      real<int (*)(const char*, const char*)>("rename");
  if (fails("rename")) return -1;
  return realRename(from, to);
}

}  // extern "C"
