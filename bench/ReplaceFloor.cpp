// The floor for timing sudoku-solve as a whole process: what any program
// that rewrites a file safely must do at least. It reads the file named,
// writes what it read to a new file in the same folder, flushes it and
// renames it over the file; it checks nothing and solves nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 4;
  const std::string path = argv[1];
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 3;
  std::string content;
  char chunk[4096];
  for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;)
    content.append(chunk, static_cast<std::size_t>(n));
  ::close(in);

  const std::size_t slash = path.rfind('/');
  const std::string temporary =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
      ".floor." + std::to_string(::getpid());
  const int out =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return 1;
  const bool written = ::write(out, content.data(), content.size()) ==
                           static_cast<ssize_t>(content.size()) &&
                       ::fsync(out) == 0;
  ::close(out);
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return 1;
  }
  return 0;
}
