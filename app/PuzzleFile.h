// The puzzle file of one run: read through one descriptor, then replaced by
// its solution only if its name still holds that same, unchanged file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "solver/BruteForceSudokuSolver.h"

class PuzzleFile {
 public:
  // Opens path for reading, following symbolic links, and the folder that
  // holds the file it leads to. Nothing is read yet.
  explicit PuzzleFile(const char* path);
  ~PuzzleFile();
  PuzzleFile(const PuzzleFile&) = delete;
  PuzzleFile& operator=(const PuzzleFile&) = delete;

  // Reads the puzzle into solver (see readPuzzleFile); false when the file
  // could not be opened or is not a well-formed puzzle.
  bool read(BruteForceSudokuSolver& solver);

  // Makes text the whole content of the file that was read, keeping its
  // owner, group, mode, extended attributes (ACLs among them), flags and
  // hard links. Where all of that can be given to a new file, text goes to
  // one in the same folder, flushed, and is swapped in for the old one in a
  // single rename; otherwise the file is overwritten from its start, with a
  // copy of its old content kept beside it until the new one is flushed.
  // Answers false, with nothing changed and nothing left behind, when the
  // file's name no longer holds the file as it was read, the file cannot be
  // written, or any step fails. SIGHUP, SIGINT, SIGQUIT and SIGTERM wait
  // until it returns.
  bool replace(const std::string& text);

 private:
  enum class Attempt { kDone, kFailed, kWriteThrough };

  Attempt replaceByRename(const std::string& text);
  bool writeThrough(int out, const std::string& text);
  bool nameHoldsFileAsRead() const;
  bool syncFolder() const;

  int file = -1;         // the file as read
  int folder = -1;       // the folder in which `name` named it when opened
  std::string name;      // its entry there: never a symbolic link
  struct stat state {};  // the file's identity and state once read
  bool settled = false;  // read, and unchanged while it was read
};
