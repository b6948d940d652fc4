/*
 * Makes a file in an open folder, gives it random hidden names and takes it away again. The errno
 * that nameAs() leaves steers the loop in publish(): EEXIST means draw another name, anything else
 * ends the attempt. Refused kinds of call are noted in the shared Refusals, so later steps skip
 * them. The identity taken at creation later tells this file from another under the same name.
 */
#include "app/OwnFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/FileState.h"

// EPERM is not counted, as it can also be a plain denial; callers that make hard links test for it
// themselves.
bool refusesCall(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP;
}

std::string hiddenName(const std::string& name, const char* suffix) {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  // GRND_NONBLOCK avoids waiting for the entropy pool. Clock and process id will do instead, since
  // a name already taken is met with another draw.
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(::getpid()) << 20);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
    }
  }
  // With a one-byte suffix the result is at most 1 + 240 + 1 + 6 = 248 bytes. A three-byte
  // character starting at byte 239 is dropped whole, as the cut steps from 240 back to 239.
  std::size_t cut = std::min<std::size_t>(name.size(), 240);
  while (cut > 0 && cut < name.size() &&
         (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;  // a continuation byte: the character starts before it
  std::string hidden = "." + name.substr(0, cut) + suffix;
  for (unsigned char byte : random) hidden += kChars[byte % 62];
  return hidden;
}

Status OwnFile::create(const std::string& base) {
  if (!refusals.unnamedFiles) {
    // O_EXCL must stay out: with O_TMPFILE it would forbid linking the file to a name later.
    fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
      return freshStat(fd, &identity) ? Status::kOk : Status::kFailed;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return renameRefusal(errno);
    refusals.unnamedFiles = true;
  }
  return createNamed(base);
}

Status OwnFile::createNamed(const std::string& base) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string wanted = hiddenName(base, ".");
    fd = ::openat(folder, wanted.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      named = std::move(wanted);
      return freshStat(fd, &identity) ? Status::kOk : Status::kFailed;
    }
    if (errno != EEXIST) return renameRefusal(errno);
  }
  return Status::kFailed;
}

bool OwnFile::nameAs(const std::string& wanted) {
  const char* to = wanted.c_str();
  if (named.empty()) {
    // A missing privilege shows as ENOENT, so only that error leads to the second try; EEXIST goes
    // back to publish().
    if (::linkat(fd, "", folder, to, AT_EMPTY_PATH) == 0) return true;
    // Without the privilege that takes, through its /proc entry.
    return errno == ENOENT && ::linkat(AT_FDCWD, procPath(fd).c_str(), folder,
                                       to, AT_SYMLINK_FOLLOW) == 0;
  }
  const char* from = named.c_str();
  if (!refusals.noReplace) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
      return true;
    if (!refusesCall(errno)) return false;
    refusals.noReplace = true;
  }
  if (!refusals.hardLinks) {
    if (::linkat(folder, from, folder, to, 0) == 0) {
      // Both names hold the file now; the old one is still the run's own.
      if (names(folder, named, identity)) ::unlinkat(folder, from, 0);
      return true;
    }
    // (EPERM: a filesystem without hard links.)
    if (!refusesCall(errno) && errno != EPERM) return false;
    refusals.hardLinks = true;
  }
  // The weakest way: another file given this random name in the instant
  // between the look and the rename would be replaced.
  struct stat taken {};
  if (freshStatAt(folder, to, &taken)) {
    errno = EEXIST;
    return false;
  }
  // Only ENOENT shows that the name is free.
  return errno == ENOENT && ::renameat(folder, from, folder, to) == 0;
}

Status OwnFile::publish(const std::string& base, const char* suffix) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string wanted = hiddenName(base, suffix);
    if (nameAs(wanted)) {
      // Changed only after success, so that until then remove() still knows the old name.
      named = std::move(wanted);
      return Status::kOk;
    }
    if (errno != EEXIST) return renameRefusal(errno);
  }
  return Status::kFailed;
}

void OwnFile::remove() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!named.empty() && names(folder, named, identity))
    ::unlinkat(folder, named.c_str(), 0);
  named.clear();
}
