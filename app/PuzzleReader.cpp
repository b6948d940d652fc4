#include "app/PuzzleReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/Console.h"

namespace {

// Turns the bytes of a file, fed in chunks, into puzzle rows. Only the first
// 9 bytes of a line matter, so only those are kept; the rest of a line is
// skipped with memchr.
class RowScanner {
 public:
  explicit RowScanner(BruteForceSudokuSolver& solver) : solver(solver) {}

  // Consumes one chunk; stops early once the reading is over.
  void feed(const char* data, std::size_t size) {
    const char* end = data + size;
    while (data < end && !done()) {
      if (skipping) {
        const void* lineFeed = std::memchr(data, '\n', end - data);
        if (lineFeed == nullptr) return;
        data = static_cast<const char*>(lineFeed) + 1;
        skipping = false;
        length = 0;
        continue;
      }
      const char byte = *data++;
      if (byte == '\n') {
        endShortLine();
        length = 0;
        continue;
      }
      head[length++] = byte;
      if (length == 1 && byte == '#') {
        skipping = true;  // a comment line
      } else if (length == 9) {
        takeRow();
        skipping = true;  // the rest of a row is never looked at
      }
    }
  }

  // Called at the end of the file: a last line without a line feed counts.
  void finish() {
    if (!skipping && !done()) endShortLine();
  }

  // True once nine rows are taken or a short row has ended the reading.
  bool done() const { return stopped || rowCounter == 10; }

  // True when nine rows were taken and none was faulty.
  bool succeeded() const { return ok && rowCounter == 10; }

 private:
  // A line ended before its ninth byte: empty lines are skipped, any other
  // one is a row too short, which ends the reading.
  void endShortLine() {
    if (length == 0) return;
    writeLine(STDERR_FILENO,
              {"Invalid puzzle: Line ", std::to_string(rowCounter).c_str(),
               " has less than 9 characters."});
    ok = false;
    stopped = true;
  }

  void takeRow() {
    for (int col = 0; col < 9; ++col) {
      const char byte = head[col];
      int value;
      if (byte == ' ' || byte == '.') {
        value = 0;
      } else if (byte >= '0' && byte <= '9') {
        value = byte - '0';
      } else {
        writeLine(STDERR_FILENO,
                  {"Invalid puzzle: Line", std::to_string(rowCounter).c_str(),
                   " has a non-digit or non-space."});
        ok = false;
        break;
      }
      solver.setVal(rowCounter - 1, col, value);
    }
    ++rowCounter;
  }

  BruteForceSudokuSolver& solver;
  char head[9] = {};      // the first bytes of the current line
  int length = 0;         // how many of them are in head
  bool skipping = false;  // the current line is settled; skip to its end
  int rowCounter = 1;     // 1-based number of the row being read
  bool ok = true;
  bool stopped = false;
};

}  // namespace

bool readPuzzleFile(int fd, BruteForceSudokuSolver& solver) {
  RowScanner scanner(solver);
  char chunk[4096];
  while (!scanner.done()) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of file or a read error
    scanner.feed(chunk, static_cast<std::size_t>(got));
  }
  scanner.finish();
  return scanner.succeeded();
}

bool readPuzzleFile(const char* path, BruteForceSudokuSolver& solver) {
  if (path == nullptr) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = readPuzzleFile(fd, solver);
  ::close(fd);
  return ok;
}
