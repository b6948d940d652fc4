// The setuid and setgid bits and the file capability of a file, which the
// kernel takes away when a file is written, and the giving back of exactly
// what the run's own write took.
//
// Calling sequence, around each write of the run's: takePrivileges() just
// before it, write, takePrivileges() just after it, and giveBack(), which
// gives back only what went between the two. Whatever someone else removes
// or sets outside the write stands.
#pragma once

#include <sys/stat.h>

#include <string>

#include "app/Status.h"

struct Privileges {
  mode_t mode = 0;             // permission bits, setuid and setgid included
  bool capable = false;        // whether it has a file capability ...
  std::string capability;      // ... and its value
  struct timespec changed {};  // the change time that went with them

  // The same bits and capability (the times aside).
  bool operator==(const Privileges& other) const;
};

// fd's privileges now; kFailed when they cannot be read.
Status takePrivileges(int fd, Privileges* now);

// The privileges in a file's mode and attributes as read.
Privileges privilegesOf(const struct stat& info, const std::string* capability);

// Whether this process can give back all that a write may take of a file
// with those privileges, owned by owner in group: the owner may set
// setuid, a member of the group setgid, root anything, and only root a
// capability.
bool canGiveBack(const Privileges& privileges, uid_t owner, gid_t group);

// Gives fd back what a write took between before and after: the setuid
// bit, and setgid where the group may execute, when the writer is not root
// (root's writes keep them); the capability always. Only while fd is still
// exactly as after left it: a change since is someone's, and stays.
Status giveBack(int fd, const Privileges& before, const Privileges& after);
