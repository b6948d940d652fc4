// Preloaded into sudoku-solve by the end-to-end tests: once FAIL_WRITE_AFTER
// bytes have gone to files (any descriptor but 0, 1 and 2), the next write()
// fails with ENOSPC, as on a disk that fills up halfway; writes after that
// succeed again, as overwriting bytes a file already has does on a full
// disk.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write realWrite =
      reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static long left = getenv("FAIL_WRITE_AFTER") != nullptr
                         ? atol(getenv("FAIL_WRITE_AFTER"))
                         : -1;
  if (fd > 2 && left >= 0) {
    if (left == 0) {
      left = -1;
      errno = ENOSPC;
      return -1;
    }
    if (static_cast<long>(size) > left) size = static_cast<size_t>(left);
    left -= static_cast<long>(size);
  }
  return realWrite(fd, data, size);
}
