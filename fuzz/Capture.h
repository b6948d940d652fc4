// Collects what the code under test writes to standard output and error:
// while the object lives, descriptors 1 and 2 lead to files in memory. Take
// what was written, and let the object go, before checking anything, so
// that a failure's report reaches the real standard error.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

class Capture {
 public:
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string output() const { return out.text(); }
  std::string errors() const { return err.text(); }

 private:
  // One standard descriptor sent to a file in memory, and back when done.
  class Redirect {
   public:
    explicit Redirect(int fd)
        : fd(fd),
          saved(::dup(fd)),
          file(::memfd_create("capture", MFD_CLOEXEC)) {
      if (file >= 0) ::dup2(file, fd);
    }
    ~Redirect() {
      if (saved >= 0) ::dup2(saved, fd);
      if (saved >= 0) ::close(saved);
      if (file >= 0) ::close(file);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

    std::string text() const {
      std::string all;
      char chunk[4096];
      for (ssize_t n; (n = ::pread(file, chunk, sizeof chunk,
                                   static_cast<off_t>(all.size()))) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
      return all;
    }

   private:
    int fd, saved, file;
  };

  Redirect out{STDOUT_FILENO}, err{STDERR_FILENO};
};
