// A file the run makes beside the puzzle file, in the folder held: the new
// file of a rename, or the copy of the old content while the file is
// written through.
//
// Calling sequence: construct, create(), write and flush it through fd,
// then publish() it under a hidden name once it is complete, or leave it
// for the rename to use the name it has. When the object goes, the file is
// closed and its name removed while that still holds this very file,
// unless giveUpName() took the name away first.
#pragma once

#include <sys/stat.h>

#include <string>

#include "app/Status.h"

// What the filesystem of the folder refused, each learnt from the call's own
// error the first time it was made, so that no call is made again in vain
// and each step takes the strongest way left.
struct Refusals {
  bool unnamedFiles = false;  // O_TMPFILE
  bool exchange = false;      // renameat2 RENAME_EXCHANGE
  bool noReplace = false;     // renameat2 RENAME_NOREPLACE
  bool hardLinks = false;     // link(2)
};

// Whether error is a filesystem's refusal of a kind of call (FUSE, NFS and
// CIFS refuse some of renameat2's flags and O_TMPFILE).
bool refusesCall(int error);

// A hidden name beside name: "." + name + suffix + six random characters,
// name cut (at a character's start, in UTF-8) so that the whole fits where
// name did.
std::string hiddenName(const std::string& name, const char* suffix);

class OwnFile {
 public:
  OwnFile(int folder, Refusals& refusals)
      : folder(folder), refusals(refusals) {}
  ~OwnFile() { remove(); }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Makes the file, of mode 0600: unnamed where the filesystem allows,
  // else as ".NAME.XXXXXX". kTryWriteThrough when the folder takes no new
  // file.
  Status create(const std::string& base);

  // Gives the file a fresh hidden name ".NAME" + suffix + "XXXXXX" without
  // ever replacing an entry, so that the name never shows it incomplete:
  // linked if unnamed; if named, renamed with RENAME_NOREPLACE, else linked
  // and unlinked, else renamed once the new name was seen free.
  Status publish(const std::string& base, const char* suffix);

  // Closes the file and removes its name, if that still holds it.
  void remove();

  // The name is no longer the run's to remove: it holds another file now.
  std::string giveUpName() { return std::move(named); }

  int fd = -1;
  std::string named;  // its name in the folder, if it has one
  struct stat identity {};

 private:
  Status createNamed(const std::string& base);
  // One try at naming the file wanted; errno tells why it failed.
  bool nameAs(const std::string& wanted);

  int folder;
  Refusals& refusals;
};
