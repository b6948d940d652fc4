#include "app/WriteThrough.h"

#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/Acl.h"
#include "app/FileState.h"
#include "app/OwnFile.h"
#include "app/Privileges.h"

namespace {

// The most a file overwritten with no copy beside it may hold: all of it is
// kept in memory to be put back if the overwrite fails.
constexpr std::size_t kMaxInMemory = 1 << 20;

// Reads the whole file into *content; false if that fails or it is larger
// than kMaxInMemory.
bool readWhole(int fd, std::string* content) {
  char chunk[4096];
  for (;;) {
    const ssize_t n =
        ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(content->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content->append(chunk, static_cast<std::size_t>(n));
    if (content->size() > kMaxInMemory) return false;
  }
}

// The old content, in the copy or in memory.
struct OldContent {
  int copy = -1;       // the copy's descriptor, or -1 ...
  std::string memory;  // ... and then the content itself
  off_t size = 0;

  // Whether fd holds the old content from offset on, to its end.
  bool heldFrom(int fd, off_t offset) const {
    if (copy < 0) {
      const std::size_t from = static_cast<std::size_t>(offset);
      return holdsAt(fd, memory.data() + from, memory.size() - from, offset);
    }
    char chunk[4096];
    for (off_t at = offset; at < size;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<off_t>(sizeof chunk, size - at));
      const ssize_t n = ::pread(copy, chunk, want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !holdsAt(fd, chunk, static_cast<std::size_t>(n), at))
        return false;
      at += n;
    }
    return true;
  }
};

// How far the run's own writes to the file went.
struct Written {
  std::size_t bytes = 0;  // of text, from its start
  bool cut = false;       // and the file was cut to them
};

// Writes text over fd from its start and cuts it there; *written tells how
// far that went.
bool overwriteWith(int fd, const std::string& text, Written* written) {
  while (written->bytes < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + written->bytes, text.size() - written->bytes,
                 static_cast<off_t>(written->bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written->bytes += static_cast<std::size_t>(n);
  }
  written->cut = ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  return written->cut;
}

// Whether fd holds exactly what the run's writes made of the old content:
// text as far as it was written, the old content after it unless cut.
bool holdsWhatWasWritten(int fd, const std::string& text,
                         const Written& written, const OldContent& old) {
  const off_t bytes = static_cast<off_t>(written.bytes);
  const off_t size = written.cut ? bytes : std::max(bytes, old.size);
  struct stat info {};
  return freshStat(fd, &info) && info.st_size == size &&
         holdsAt(fd, text.data(), written.bytes, 0) &&
         (written.cut || old.heldFrom(fd, bytes));
}

// Whether fd reads back as text: exactly, or followed by what someone
// appended once the file was cut (without a lease, nothing keeps that out,
// and it came after the run's write).
bool holdsSolution(int fd, const std::string& text) {
  struct stat info {};
  return freshStat(fd, &info) &&
         info.st_size >= static_cast<off_t>(text.size()) &&
         holdsAt(fd, text.data(), text.size(), 0);
}

// Step 3: the copy, made and named, or the content in memory.
Status keepOldContent(HeldFile& held, OwnFile& copy, OldContent* old) {
  const FileState& state = held.state();
  old->size = state.info.st_size;
  const bool folderTakesFiles =
      (flagsOf(held.folder()) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
  const Status created =
      folderTakesFiles ? copy.create(held.name()) : Status::kTryWriteThrough;
  if (created == Status::kTryWriteThrough) {
    // The folder takes no new file: the old content is kept in memory.
    if (!readWhole(held.fd(), &old->memory)) return Status::kFailed;
    return digestOf(old->memory) == state.content ? Status::kOk
                                                  : Status::kChanged;
  }
  if (created != Status::kOk) return Status::kFailed;
  // Whose the copy is, and so who may read it, before its first byte.
  uid_t owner = copy.identity.st_uid;
  gid_t group = copy.identity.st_gid;
  if ((owner != state.info.st_uid || group != state.info.st_gid) &&
      ::fchown(copy.fd, state.info.st_uid, state.info.st_gid) == 0) {
    owner = state.info.st_uid;
    group = state.info.st_gid;
  } else if (group != state.info.st_gid &&
             ::fchown(copy.fd, static_cast<uid_t>(-1), state.info.st_gid) ==
                 0) {
    group = state.info.st_gid;
  }
  if (giveCopyAcl(copy.fd, state, owner, group) != Status::kOk)
    return Status::kFailed;
  Sha256::Digest copied{};
  const Status digested =
      digestContent(held.fd(), state.info.st_size, &copied, copy.fd);
  if (digested != Status::kOk) return digested;
  if (copied != state.content) return Status::kChanged;
  if (::fsync(copy.fd) != 0 ||
      copy.publish(held.name(), ".orig.") != Status::kOk || !held.syncFolder())
    return Status::kFailed;
  old->copy = copy.fd;
  return Status::kOk;
}

// The privileges of the file as read.
Privileges privilegesAsRead(const FileState& state) {
  for (const auto& [name, value] : state.attributes)
    if (name == "security.capability") return privilegesOf(state.info, &value);
  return privilegesOf(state.info, nullptr);
}

// Puts the old content back over fd, and gives back what that write took.
Status putBack(int fd, const OldContent& old) {
  Privileges before, after;
  if (takePrivileges(fd, &before) != Status::kOk) return Status::kFailed;
  bool back;
  if (old.copy >= 0) {
    // Cut first, so that the copy's holes are holes again.
    Sha256::Digest copied{};
    back = ::ftruncate(fd, 0) == 0 &&
           digestContent(old.copy, old.size, &copied, fd) == Status::kOk;
  } else {
    back = writeAllAt(fd, old.memory.data(), old.memory.size(), 0) &&
           ::ftruncate(fd, old.size) == 0;
  }
  return back && takePrivileges(fd, &after) == Status::kOk &&
                 giveBack(fd, before, after) == Status::kOk && ::fsync(fd) == 0
             ? Status::kOk
             : Status::kFailed;
}

// Steps 4 and 5. *keepCopy tells that the copy must stay.
Status overwrite(HeldFile& held, const OldContent& old, const std::string& text,
                 bool* keepCopy) {
  // The last look before the first byte, and the privileges as they are
  // then: a bit someone took away before it is not the write's to give
  // back.
  Status step = held.nameHoldsFileAsRead(false);
  if (step == Status::kOk) step = held.exclusive();
  Privileges before;
  if (step == Status::kOk) step = takePrivileges(held.fd(), &before);
  if (step != Status::kOk) return step;

  const int fd = held.fd();
  Written written;
  const bool wrote = overwriteWith(fd, text, &written);
  Privileges after;
  if (wrote && takePrivileges(fd, &after) == Status::kOk &&
      giveBack(fd, before, after) == Status::kOk && ::fsync(fd) == 0 &&
      holdsSolution(fd, text))
    return Status::kOk;
  // 5. Only the run's own writes are undone: anything else in the file now
  // is someone's save.
  *keepCopy = !holdsWhatWasWritten(fd, text, written, old) ||
              putBack(fd, old) != Status::kOk;
  return Status::kFailed;
}

}  // namespace

Status writeThrough(HeldFile& held, const std::string& text) {
  // 1.
  Status step = held.reopenForWriting();
  // 2.
  if (step == Status::kOk) step = held.nameHoldsFileAsRead(false);
  const FileState& state = held.state();
  if (step == Status::kOk && !canGiveBack(privilegesAsRead(state),
                                          state.info.st_uid, state.info.st_gid))
    step = Status::kFailed;
  // 3.
  OwnFile copy(held.folder(), held.refusals());
  OldContent old;
  if (step == Status::kOk) step = keepOldContent(held, copy, &old);
  if (step != Status::kOk) return step;
  // 4. and 5.
  bool keepCopy = false;
  step = overwrite(held, old, text, &keepCopy);
  // 6.
  if (keepCopy)
    copy.giveUpName();
  else
    copy.remove();
  held.syncFolder();
  held.letGo();
  return step;
}
