#include "app/ReplaceByRename.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "app/FileState.h"
#include "app/OwnFile.h"

namespace {

// Step 1 on the new file fd: text and everything the file as read has,
// each where it takes (No_COW and XFS's attributes before the data, the
// rest after), flushed. kTryWriteThrough where any of it does not take.
Status buildNewFile(int fd, const std::string& text, const FileState& state) {
  Status given = Status::kOk;
  if ((state.flags & FS_NOCOW_FL) != 0) given = giveFlags(fd, FS_NOCOW_FL);
  if (given == Status::kOk) given = giveFsAttributes(fd, state.fs);
  if (given != Status::kOk) return given;
  if (!writeAllAt(fd, text.data(), text.size(), 0)) return Status::kFailed;
  // Owner first: a chown clears the setuid bits and capabilities. Then the
  // ACL, before the mode could give anyone more than the ACL does.
  const struct stat& want = state.info;
  struct stat got {};
  if (!freshStat(fd, &got)) return Status::kFailed;
  if ((got.st_uid != want.st_uid || got.st_gid != want.st_gid) &&
      ::fchown(fd, want.st_uid, want.st_gid) != 0)
    return renameRefusal(errno);
  given = giveAttributes(fd, state.attributes);
  if (given != Status::kOk) return given;
  if (::fchmod(fd, want.st_mode & 07777) != 0) return renameRefusal(errno);
  given = giveFlags(fd, state.flags);
  if (given != Status::kOk) return given;
  if (::fsync(fd) != 0) return Status::kFailed;
  // Some filesystems answer a chmod or chown that does not take.
  FileState made;
  const Status taken = captureState(fd, false, &made);
  if (taken != Status::kOk) return taken;
  const struct stat& is = made.info;
  const bool same =
      (is.st_mode & 07777) == (want.st_mode & 07777) &&
      is.st_uid == want.st_uid && is.st_gid == want.st_gid &&
      carriedOver(made.attributes) == carriedOver(state.attributes) &&
      made.flags == state.flags && made.fs == state.fs;
  return same ? Status::kOk : Status::kTryWriteThrough;
}

// Whether entry holds the file as read, unchanged, with extraLinks more
// links, and the lease is unbroken: the last look before the rename.
Status unchangedAsRead(const HeldFile& held, const std::string& entry,
                       nlink_t extraLinks = 0) {
  const Status unchanged = held.holdsFileAsRead(entry, true, extraLinks);
  if (unchanged != Status::kOk) return unchanged;
  return held.exclusive();
}

// The new file held through a read lease of its own, where this user may
// take one: whoever opens it to write once it has the name then waits for
// the run's decision, and is seen. The descriptor the file was written
// through is given up for one that only reads, which the lease needs.
bool leaseNewFile(OwnFile& made) {
  const int reading = ::open(procPath(made.fd).c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reading < 0) return false;
  ::close(made.fd);
  made.fd = reading;
  return ::fcntl(made.fd, F_SETLEASE, F_RDLCK) == 0;
}

// Whether someone opens the new file to write: its lease broke.
bool newFileWanted(const OwnFile& made, bool leased) {
  return leased && ::fcntl(made.fd, F_GETLEASE) != F_RDLCK;
}

// Whether what came out of the name, entry, is the file as read, unchanged,
// with no one waiting to write it. Its lease may have been broken by one
// who gave up waiting and then opened the name anew, reaching the new file:
// that opener waits on the new file's lease, and comes after the run.
Status cameOutAsRead(const HeldFile& held, const std::string& entry,
                     const OwnFile& made, bool newLeased) {
  const Status unchanged = held.holdsFileAsRead(entry, true);
  if (unchanged != Status::kOk) return unchanged;
  const Status exclusive = held.exclusive();
  return exclusive == Status::kOk || newFileWanted(made, newLeased)
             ? Status::kOk
             : exclusive;
}

// Whether name in folder holds the new file made exactly as placed saw it
// (its change time too, when withChangeTime), with text its content.
bool holdsAsMade(int folder, const std::string& name, const OwnFile& made,
                 const struct stat& placed, const std::string& text,
                 bool withChangeTime) {
  struct stat now {};
  return freshStatAt(folder, name.c_str(), &now) && sameFile(now, placed) &&
         now.st_size == placed.st_size && now.st_nlink == placed.st_nlink &&
         now.st_mode == placed.st_mode && now.st_uid == placed.st_uid &&
         now.st_gid == placed.st_gid && sameTime(now.st_mtim, placed.st_mtim) &&
         (!withChangeTime || sameTime(now.st_ctim, placed.st_ctim)) &&
         holdsExactly(made.fd, text);
}

// Steps 4 and 5: the name holds the new file made, and out what came out
// of it, which must be the file as read. exchanged tells how it came out:
// by the exchange, or by the rename with out linked to it before.
Status settle(HeldFile& held, OwnFile& made, bool newLeased,
              const std::string& out, const std::string& text, bool exchanged) {
  const int folder = held.folder();
  const std::string& name = held.name();
  struct stat placed {};
  const bool statted = freshStat(made.fd, &placed);
  // 4. The file as read, unchanged, and no writer has it: it goes. The folder
  // is not flushed for it: whichever of the two names a crash leaves, the
  // file holds the puzzle or the whole solution, which was flushed before
  // it took the name.
  if (cameOutAsRead(held, out, made, newLeased) == Status::kOk) {
    ::unlinkat(folder, out.c_str(), 0);
    held.letGo();
    return Status::kOk;
  }
  // 5. Whoever waits on the file as read may open it now, under the
  // hidden name; the undo puts it back at the name. It is undone only while
  // the name holds the new file as made and no one waits to write that, so
  // that no newer save is taken out.
  held.letGo();
  if (statted && holdsAsMade(folder, name, made, placed, text, true) &&
      !newFileWanted(made, newLeased)) {
    if (!exchanged) {
      // The rename back replaces the new file, which then has no name.
      ::renameat(folder, out.c_str(), folder, name.c_str());
    } else if (::renameat2(folder, out.c_str(), folder, name.c_str(),
                           RENAME_EXCHANGE) == 0) {
      if (!names(folder, out, placed) || newFileWanted(made, newLeased)) {
        // In the instant before, someone put another file at the name, or
        // opened the name to write and waits on the new file: each goes
        // back where they left or found it, and what came out stays hidden.
        ::renameat2(folder, out.c_str(), folder, name.c_str(),
                    RENAME_EXCHANGE);
      } else if (holdsAsMade(folder, out, made, placed, text, false)) {
        // Out holds the new file again, untouched and wanted by no one: it
        // is the run's to remove.
        ::unlinkat(folder, out.c_str(), 0);
      }
    }
    held.syncFolder();
  }
  return Status::kChanged;
}

// A second, hidden name for the file as read, linked to the very file held;
// empty, with *status set, when none can be made.
std::string linkAside(HeldFile& held, Status* status) {
  const int folder = held.folder();
  for (int tries = 0; tries < 100; ++tries) {
    std::string hidden = hiddenName(held.name(), ".");
    if (::linkat(AT_FDCWD, procPath(held.fd()).c_str(), folder, hidden.c_str(),
                 AT_SYMLINK_FOLLOW) == 0)
      return hidden;
    if (errno == EEXIST) continue;
    // EPERM: a filesystem without hard links (or one that protects them).
    if (refusesCall(errno) || errno == EPERM) held.refusals().hardLinks = true;
    *status = held.refusals().hardLinks ? Status::kTryWriteThrough
                                        : renameRefusal(errno);
    return "";
  }
  *status = Status::kFailed;
  return "";
}

// Steps 3' to 5', where the filesystem has no exchange.
Status renameKeepingOld(HeldFile& held, OwnFile& made, bool newLeased,
                        const std::string& text) {
  const int folder = held.folder();
  Status step = Status::kOk;
  if (held.refusals().hardLinks) return Status::kTryWriteThrough;
  const std::string kept = linkAside(held, &step);
  if (kept.empty()) return step;
  // The last look, immediately before the rename.
  step = unchangedAsRead(held, held.name(), 1);
  if (step == Status::kOk && !names(folder, made.named, made.identity))
    step = Status::kFailed;
  if (step == Status::kOk &&
      ::renameat(folder, made.named.c_str(), folder, held.name().c_str()) != 0)
    step = errno == ENOENT ? Status::kChanged : renameRefusal(errno);
  if (step != Status::kOk) {
    if (names(folder, kept, held.state().info))
      ::unlinkat(folder, kept.c_str(), 0);
    return step;
  }
  made.giveUpName();
  return settle(held, made, newLeased, kept, text, false);
}

}  // namespace

Status replaceByRename(HeldFile& held, const std::string& text) {
  const int folder = held.folder();
  const std::string& name = held.name();
  // Another name would keep the old content; a folder whose entries may not
  // be removed would keep the old file.
  if (held.state().info.st_nlink != 1 ||
      (flagsOf(folder) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
    return Status::kTryWriteThrough;

  // 1.
  OwnFile made(folder, held.refusals());
  Status step = made.create(name);
  if (step == Status::kOk) step = buildNewFile(made.fd, text, held.state());
  const bool newLeased = step == Status::kOk && leaseNewFile(made);
  // 2.
  if (step == Status::kOk) step = unchangedAsRead(held, name);
  // 3. The new file gets its name only now, so that a kill leaves it behind
  // as rarely as can be.
  if (step == Status::kOk && made.named.empty()) step = made.publish(name, ".");
  if (step != Status::kOk) return step;
  if (!held.refusals().exchange) {
    if (::renameat2(folder, made.named.c_str(), folder, name.c_str(),
                    RENAME_EXCHANGE) == 0) {
      const std::string out = made.giveUpName();
      return settle(held, made, newLeased, out, text, true);
    }
    if (errno == ENOENT) return Status::kChanged;
    if (!refusesCall(errno)) return renameRefusal(errno);
    held.refusals().exchange = true;
  }
  return renameKeepingOld(held, made, newLeased, text);
}
