// The puzzle file of one run: read through one descriptor, then replaced by
// its solution only if its name still holds that same, unchanged file.
//
// Calling sequence: construct with the path, read(), then replace() once.
// Whatever another program does to the file meanwhile, a run ends as if the
// two had happened one after the other: either replace() answered true and
// the change applies to the solution, or it answered false and nothing the
// run did is left (the change stays, and no file of the run remains).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "app/FileState.h"
#include "solver/BruteForceSudokuSolver.h"

class PuzzleFile {
 public:
  // Opens path for reading, following symbolic links, and the folder that
  // holds the file it leads to. Nothing is read yet.
  explicit PuzzleFile(const char* path);
  ~PuzzleFile();
  PuzzleFile(const PuzzleFile&) = delete;
  PuzzleFile& operator=(const PuzzleFile&) = delete;

  // Reads the puzzle into solver (see readPuzzleFile), and takes what the
  // file is and holds; false when the file could not be opened or read, or
  // is not a well-formed puzzle.
  bool read(BruteForceSudokuSolver& solver);

  // Makes text the whole content of the file that was read, keeping its
  // owner, group, mode, extended attributes (ACLs among them), flags,
  // project id and hard links. Where all of that can be given to a new file,
  // text goes to one in the same folder, flushed, and is swapped in for the
  // old one in a single rename; otherwise the file is overwritten from its
  // start under a write lease, with a flushed copy of its old content beside
  // it until the new one is flushed. Answers false, with nothing changed and
  // nothing left behind, when the file's name no longer holds the file as it
  // was read, the file cannot be written, or any step fails. SIGHUP, SIGINT,
  // SIGQUIT and SIGTERM wait until it returns.
  bool replace(const std::string& text);

 private:
  Status replaceByRename(const std::string& text);
  Status afterExchange(int made, const struct stat& identity,
                       const std::string& out, const std::string& text);
  Status writeThrough(const std::string& text);
  Status overwrite(int backup, const std::string& old, const std::string& text,
                   bool* keepCopy);
  Status putBack(int backup, const std::string& old);
  Status mayWrite() const;
  Status nameHoldsFileAsRead(bool withContent) const;
  Status restorePrivileges() const;
  bool privilegesRestorable() const;
  bool stillExclusive() const;
  bool syncFolder() const;

  int file = -1;         // the file as read
  int folder = -1;       // the folder in which `name` named it when opened
  std::string name;      // its entry there: never a symbolic link
  FileState state;       // what the file was and held once read
  bool settled = false;  // read, and unchanged while it was read
  bool leased = false;   // a write lease keeps other openers waiting
  struct timespec leasedAt {};  // when it was taken (CLOCK_BOOTTIME)
  double leaseLasts = 0;        // seconds it holds a waiting opener back
};
