#include "app/Console.h"

#include <cerrno>
#include <cstring>

namespace {

// Writes size bytes of text whole; false once a write fails.
bool writeAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void writeLine(int fd, std::initializer_list<const char*> parts) {
  char line[4096];
  std::size_t size = 0;
  for (const char* part : parts) {
    const std::size_t length = std::strlen(part);
    if (size + length + 1 > sizeof line) {
      // Too long for one write: each part on its own.
      for (const char* each : parts)
        if (!writeAll(fd, each, std::strlen(each))) return;
      writeAll(fd, "\n", 1);
      return;
    }
    std::memcpy(line + size, part, length);
    size += length;
  }
  line[size++] = '\n';
  writeAll(fd, line, size);
}
