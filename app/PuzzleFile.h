// The puzzle file of one run: read through one descriptor, then replaced by
// its solution only if its name still holds that same, unchanged file.
//
// Calling sequence: construct with the path, read(), then replace() once.
// Whatever another program does to the file meanwhile, a run ends as if the
// two had happened one after the other: either replace() answered true and
// the change applies to the solution, or it answered false and nothing the
// run did is left (the change stays, and no file of the run remains), but
// where a change met the run's own after the solution took the file's name:
// then what came out of the name stays beside it, hidden, and no one's save
// is lost.
#pragma once

#include <string>

#include "app/HeldFile.h"
#include "solver/BruteForceSudokuSolver.h"

class PuzzleFile {
 public:
  // Opens path for reading, following symbolic links, and the folder that
  // holds the file it leads to; never what is not a regular file. Nothing
  // is read yet.
  explicit PuzzleFile(const char* path) : held(path) {}

  // Reads the puzzle into solver (see readPuzzleFile), and takes what the
  // file is and holds; false when the file could not be opened or read, or
  // is not a well-formed puzzle.
  bool read(BruteForceSudokuSolver& solver) { return held.read(solver); }

  // Makes text the whole content of the file that was read, keeping its
  // owner, group, mode, extended attributes (ACLs among them), flags,
  // XFS's attributes and hard links: by rename where a new file can have
  // all of that (see ReplaceByRename.h), else written through (see
  // WriteThrough.h). Answers false when the file's name no longer holds the
  // file as read, someone else writes it, it cannot be written, or any step
  // fails. SIGHUP, SIGINT, SIGQUIT and SIGTERM wait until it returns.
  bool replace(const std::string& text);

 private:
  HeldFile held;
};
