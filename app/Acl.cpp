#include "app/Acl.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The kernel's form of an ACL: a version, then entries of a tag, the
// permission bits (read 4, write 2, execute 1) and an id, little-endian.
constexpr std::uint32_t kVersion = 2;
enum Tag : std::uint16_t {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20,
};
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint16_t kRead = 4, kReadWrite = 6;

struct Entry {
  std::uint16_t tag, perm;
  std::uint32_t id;
};

std::uint32_t readLe(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void writeLe(std::string* bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// The file's access ACL: its attribute, or its mode as the three entries
// it stands for.
std::vector<Entry> aclOf(const FileState& state) {
  for (const auto& [name, value] : state.attributes) {
    if (name != kAccessAcl || value.size() < 4 || (value.size() - 4) % 8 != 0 ||
        readLe(value, 0, 4) != kVersion)
      continue;
    std::vector<Entry> entries;
    for (std::size_t at = 4; at < value.size(); at += 8)
      entries.push_back({static_cast<std::uint16_t>(readLe(value, at, 2)),
                         static_cast<std::uint16_t>(readLe(value, at + 2, 2)),
                         readLe(value, at + 4, 4)});
    return entries;
  }
  const mode_t mode = state.info.st_mode;
  return {{kUserObj, static_cast<std::uint16_t>(mode >> 6 & 7), kNoId},
          {kGroupObj, static_cast<std::uint16_t>(mode >> 3 & 7), kNoId},
          {kOther, static_cast<std::uint16_t>(mode & 7), kNoId}};
}

std::uint16_t permOf(const std::vector<Entry>& entries, Tag tag) {
  for (const Entry& entry : entries)
    if (entry.tag == tag) return entry.perm;
  return 0;
}

// The same access as entries give, for a copy owned by owner and group
// instead of the file's owner and group: each user and group keeps what it
// had, through an entry of its own, cut by the mask as it was.
std::vector<Entry> moved(const std::vector<Entry>& entries,
                         const struct stat& file, uid_t owner, gid_t group) {
  const bool masked =
      std::any_of(entries.begin(), entries.end(),
                  [](const Entry& e) { return e.tag == kMask; });
  const std::uint16_t mask = masked ? permOf(entries, kMask) : 7;
  std::map<std::uint32_t, std::uint16_t> users, groups;
  for (const Entry& entry : entries) {
    if (entry.tag == kUser) users[entry.id] = entry.perm & mask;
    if (entry.tag == kGroup) groups[entry.id] = entry.perm & mask;
  }
  groups[file.st_gid] = permOf(entries, kGroupObj) & mask;
  // The file's owner can always read the copy of their file.
  users[file.st_uid] = permOf(entries, kUserObj) | kRead;

  const std::uint16_t ownerPerm =
      owner == file.st_uid ? permOf(entries, kUserObj) : kReadWrite;
  users.erase(owner);
  const std::uint16_t groupPerm = groups.count(group) ? groups[group] : 0;
  groups.erase(group);

  std::vector<Entry> copy = {{kUserObj, ownerPerm, kNoId}};
  std::uint16_t groupClass = groupPerm;
  for (const auto& [id, perm] : users) {
    copy.push_back({kUser, perm, id});
    groupClass |= perm;
  }
  copy.push_back({kGroupObj, groupPerm, kNoId});
  for (const auto& [id, perm] : groups) {
    copy.push_back({kGroup, perm, id});
    groupClass |= perm;
  }
  if (copy.size() > 2) copy.push_back({kMask, groupClass, kNoId});
  copy.push_back({kOther, permOf(entries, kOther), kNoId});
  return copy;
}

std::string bytesOf(const std::vector<Entry>& entries) {
  std::string bytes;
  writeLe(&bytes, kVersion, 4);
  for (const Entry& entry : entries) {
    writeLe(&bytes, entry.tag, 2);
    writeLe(&bytes, entry.perm, 2);
    writeLe(&bytes, entry.id, 4);
  }
  return bytes;
}

// The mode that entries give without an ACL: owner, group (or the mask)
// and others.
mode_t modeOf(const std::vector<Entry>& entries) {
  const bool masked =
      std::any_of(entries.begin(), entries.end(),
                  [](const Entry& e) { return e.tag == kMask; });
  return static_cast<mode_t>(permOf(entries, kUserObj) << 6 |
                             permOf(entries, masked ? kMask : kGroupObj) << 3 |
                             permOf(entries, kOther));
}

}  // namespace

Status giveCopyAcl(int fd, const FileState& state, uid_t owner, gid_t group) {
  const struct stat& file = state.info;
  std::vector<Entry> entries = aclOf(state);
  if (owner != file.st_uid || group != file.st_gid)
    entries = moved(entries, file, owner, group);
  if (entries.size() == 3) {
    // The mode says it all: any ACL the folder gave the copy goes first, so
    // that the mode cannot widen it.
    if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA &&
        errno != EOPNOTSUPP && errno != ENOTSUP)
      return Status::kFailed;
    return ::fchmod(fd, modeOf(entries)) == 0 ? Status::kOk : Status::kFailed;
  }
  // The group's bits would widen the folder's ACL, if it gave one: they
  // come with the copy's own.
  if (::fchmod(fd, modeOf(entries) & 0707) != 0) return Status::kFailed;
  const std::string acl = bytesOf(entries);
  if (::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0)
    return Status::kOk;
  if (errno != EOPNOTSUPP && errno != ENOTSUP) return Status::kFailed;
  // No ACLs here: the copy's owner, its group as the file's group and
  // others as the file gives them.
  const mode_t mode = static_cast<mode_t>(permOf(entries, kUserObj) << 6 |
                                          permOf(entries, kGroupObj) << 3 |
                                          permOf(entries, kOther));
  return ::fchmod(fd, mode) == 0 ? Status::kOk : Status::kFailed;
}
