#include "app/Privileges.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/FileState.h"

namespace {

constexpr const char* kCapability = "security.capability";

// Whether the process is in group, as its effective or a supplementary one.
bool inGroup(gid_t group) {
  if (::getegid() == group) return true;
  gid_t groups[256];
  const int count = std::max(::getgroups(256, groups), 0);
  return std::find(groups, groups + count, group) != groups + count;
}

// The bits of mode that a write by this process takes away.
mode_t strippedBits(mode_t mode) {
  if (::geteuid() == 0) return 0;
  return mode & (S_ISUID | ((mode & S_IXGRP) != 0 ? S_ISGID : 0));
}

}  // namespace

bool Privileges::operator==(const Privileges& other) const {
  return mode == other.mode && capable == other.capable &&
         capability == other.capability;
}

Status takePrivileges(int fd, Privileges* now) {
  // The capability first and the mode last, with the change time that goes
  // with it: a chmod made while the capability is read is then seen.
  char value[256];
  const ssize_t n = ::fgetxattr(fd, kCapability, value, sizeof value);
  if (n < 0 && errno != ENODATA && errno != EOPNOTSUPP && errno != ENOTSUP)
    return Status::kFailed;
  now->capable = n >= 0;
  now->capability.assign(value, n > 0 ? static_cast<std::size_t>(n) : 0);
  struct stat info {};
  if (!freshStat(fd, &info)) return Status::kFailed;
  now->mode = info.st_mode & 07777;
  now->changed = info.st_ctim;
  return Status::kOk;
}

Privileges privilegesOf(const struct stat& info,
                        const std::string* capability) {
  Privileges privileges;
  privileges.mode = info.st_mode & 07777;
  privileges.capable = capability != nullptr;
  if (capability != nullptr) privileges.capability = *capability;
  privileges.changed = info.st_ctim;
  return privileges;
}

bool canGiveBack(const Privileges& privileges, uid_t owner, gid_t group) {
  if (::geteuid() == 0) return true;
  const mode_t mode = privileges.mode;
  if ((mode & (S_ISUID | S_ISGID)) != 0 && ::geteuid() != owner) return false;
  if ((mode & S_ISGID) != 0 && !inGroup(group)) return false;
  return !privileges.capable;
}

Status giveBack(int fd, const Privileges& before, const Privileges& after) {
  const mode_t taken = strippedBits(before.mode) & ~after.mode;
  const bool capabilityTaken = before.capable && !after.capable;
  if (taken == 0 && !capabilityTaken) return Status::kOk;
  Privileges now;
  const Status read = takePrivileges(fd, &now);
  if (read != Status::kOk) return read;
  if (!(now == after) || !sameTime(now.changed, after.changed))
    return Status::kOk;  // changed since by someone: theirs stands
  if (taken != 0 && ::fchmod(fd, after.mode | taken) != 0)
    return Status::kFailed;
  if (capabilityTaken && ::fsetxattr(fd, kCapability, before.capability.data(),
                                     before.capability.size(), 0) != 0)
    return Status::kFailed;
  return Status::kOk;
}
