// The puzzle file as one run holds it: opened once and never by its name
// again, the folder whose entry named it, what it was and held once read,
// and the lease that keeps other writers back. Both ways of writing work on
// it and check against it.
//
// Calling sequence: construct with the path, read(), then, when settled(),
// claim() it and write it one way or the other. The checks may be asked at
// any step; each answers kOk, kChanged, or kFailed when it could not look.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "app/FileState.h"
#include "app/OwnFile.h"
#include "app/Status.h"
#include "solver/BruteForceSudokuSolver.h"

class HeldFile {
 public:
  // Opens path for reading, following symbolic links, and the folder that
  // holds the file it leads to. What is not a regular file (a FIFO, a
  // socket, a device) is not opened at all, and the opening never waits.
  explicit HeldFile(const char* path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Takes a read lease where this user may, then reads the puzzle into
  // solver (see readPuzzleFile) and takes what the file is and holds; false
  // when the file could not be opened or read, or is not a well-formed
  // puzzle.
  bool read(BruteForceSudokuSolver& solver);

  // Whether the file was read whole and unchanged meanwhile, from a folder
  // that still named it: only then may it be written.
  bool settled() const { return folder_ >= 0 && settled_; }

  // Takes the file for this run alone among those that lock it (other runs
  // of this program): kChanged when another holds it. Where the filesystem
  // has no locks, there is nothing to take.
  Status claim();

  // Whether this user may write the file, and its flags allow it.
  Status mayWrite() const;

  // Whether the name still holds the file as read, unchanged (its content
  // too, when withContent), with extraLinks more links than it had.
  Status nameHoldsFileAsRead(bool withContent, nlink_t extraLinks = 0) const {
    return holdsFileAsRead(name_, withContent, extraLinks);
  }
  // The same of another entry of the folder.
  Status holdsFileAsRead(const std::string& entry, bool withContent,
                         nlink_t extraLinks = 0) const;

  // Whether no one can have written the file, or opened it to write, since
  // it was read, as far as the lease tells: kChanged when someone had it
  // open to write when the lease was asked for, or when it broke (for a
  // write lease: broken so long ago that the opener may no longer wait).
  // Without a lease there is nothing more to know.
  Status exclusive() const;

  // Keeps the read lease through a break from now on, so that whoever
  // opens the file to write waits for the run's decision, and then gets
  // the file the decision leaves at the name. Until then a break lets go
  // at once: the run will refuse, and the opener need not wait for it.
  void keepLeaseThroughBreak();

  // Lets go of the lease: whoever waits on the file may have it now.
  void letGo();

  // Writing through, step 1: lets go of the read lease, reopens the file
  // for writing through the descriptor held (never the name, and without
  // waiting), claims it again and takes a write lease. kChanged when
  // someone else has it open; kFailed for a file of several links on an
  // overlay, which that open would split.
  Status reopenForWriting();

  // Flushes the folder's entries; false when that fails.
  bool syncFolder() const;

  int fd() const { return file_; }
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  const FileState& state() const { return state_; }
  Refusals& refusals() { return refusals_; }

 private:
  // How the lease stands.
  enum class Lease {
    kNone,     // none could be had: not the owner, or no leases here
    kHeld,     // held, of type leaseType
    kRefused,  // refused: someone had the file open to write
  };
  void takeLease(int type);

  int file_ = -1;         // the file as read
  int folder_ = -1;       // the folder in which `name_` named it when opened
  std::string name_;      // its entry there: never a symbolic link
  FileState state_;       // what the file was and held once read
  bool settled_ = false;  // read, and unchanged while it was read
  Refusals refusals_;
  Lease lease = Lease::kNone;
  int leaseType = 0;
  struct timespec leasedAt {};  // when it was taken (CLOCK_BOOTTIME)
  double leaseLasts = 0;        // seconds it holds a waiting opener back
};
