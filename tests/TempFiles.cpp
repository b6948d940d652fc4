/*
 * Sets up scratch folders and files for tests and renders a folder as text lines that can be
 * compared. The rendering takes the names in sorted order, reads each entry's metadata, then adds
 * content or link target and extended attributes, with unprintable bytes escaped. ACLs use one
 * binary layout in both directions, a 4-byte version and then 8-byte entries.
 */
#include "tests/TempFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace temp_files {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "sudoku-test-XXXXXX").string();
  // mkdtemp fills in the X's inside pattern itself, so pattern holds the real path afterwards. It
  // creates the folder with mode 0700; the chmod is what lets another user in.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  ::chmod(pattern.c_str(), 0777);
  dir = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away from its folders.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir, ignored)) {
    // An entry is visited before the iterator descends into it, so this chmod also makes an
    // unreadable folder listable in time, besides letting remove_all delete what it holds.
    if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0777);
  }
  std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return dir + "/" + name;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing pushes buffered bytes out so that a late write error shows in the stream; a failed
  // open leaves it failed too, so one test covers both.
  if (!out.flush()) std::abort();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  // For an empty file this insertion sets content's failbit, but str() still returns "".
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::pair<std::string, std::string>> attributes(
    const std::string& path) {
  std::vector<std::pair<std::string, std::string>> found;
  std::string list(65536, '\0');
  const ssize_t size = ::llistxattr(path.c_str(), list.data(), list.size());
  // The list holds names back to back, each ended by a NUL, so "user.a" moves at on by 6 + 1 = 7.
  // A failed listing gives size -1 and the loop never runs.
  for (ssize_t at = 0; at < size;) {
    const std::string name(&list[static_cast<std::size_t>(at)]);
    std::string value(65536, '\0');
    const ssize_t n =
        ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    found.emplace_back(name, value);
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string accessAcl(bool namedEntry, uid_t named) {
  const std::string user = "u:" + std::to_string(named) + ":rw-,";
  // The kernel requires this entry order, and a mask once there is a named entry. The mode then
  // reads 0660 with the named entry and 0640 without it.
  return aclOf("u::rw-," + (namedEntry ? user : "") + "g::r--," +
               (namedEntry ? "m::rw-," : "") + "o::---");
}

std::string aclOf(const std::string& entries) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
  std::istringstream in(entries);
  for (std::string text; std::getline(in, text, ',');) {
    // tag, id (empty for the owner, owning group, mask and others), perms
    const std::size_t first = text.find(':'), last = text.rfind(':');
    // For "u:65534:rw-", first is 1 and last is 7, so the entry gets tag 0x02, perm 4 + 2 = 6 and
    // id 65534. In "u::rw-" the colons are adjacent: id is empty, the tag is 0x01 and entry.id
    // stays ~0u, the kernel's mark for no id.
    const std::string tag = text.substr(0, first);
    const std::string id = text.substr(first + 1, last - first - 1);
    const std::string perms = text.substr(last + 1);
    Entry entry{0, 0, ~0u};
    if (tag == "u") entry.tag = id.empty() ? 0x01 : 0x02;
    if (tag == "g") entry.tag = id.empty() ? 0x04 : 0x08;
    if (tag == "m") entry.tag = 0x10;
    if (tag == "o") entry.tag = 0x20;
    if (entry.tag == 0 || perms.size() != 3) std::abort();
    if (!id.empty()) entry.id = static_cast<std::uint32_t>(std::stoul(id));
    entry.perm = static_cast<std::uint16_t>((perms[0] == 'r' ? 4 : 0) |
                                            (perms[1] == 'w' ? 2 : 0) |
                                            (perms[2] == 'x' ? 1 : 0));
    // Entries keep the order given; nothing here sorts them for the kernel.
    acl.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  return acl;
}

namespace {

// text in quotes, with line feeds, quotes, backslashes and other bytes that
// do not print escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c < 0x20 || c > 0x7e) {
      char hex[5];
      // Without the cast a negative char such as byte 0x80 would widen to ffffff80, and the
      // five-byte buffer would cut it to "\xff".
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A POSIX ACL as getfacl writes its entries, "u::rw-,u:65534:rw-,...", or
// the bytes quoted where they are not one.
std::string aclText(const std::string& value) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  // A value of 28 bytes, 4 + 3 * 8, holds three entries; a size that leaves a partial entry is
  // quoted instead.
  if (value.size() < 4 || (value.size() - 4) % sizeof(Entry) != 0)
    return quoted(value);
  std::string text;
  for (std::size_t at = 4; at < value.size(); at += sizeof(Entry)) {
    Entry entry;
    std::memcpy(&entry, value.data() + at, sizeof entry);
    const char* tag = entry.tag == 0x01   ? "u:"
                      : entry.tag == 0x02 ? "u:"
                      : entry.tag == 0x04 ? "g:"
                      : entry.tag == 0x08 ? "g:"
                      : entry.tag == 0x10 ? "m:"
                                          : "o:";
    const bool named = entry.tag == 0x02 || entry.tag == 0x08;
    text += (text.empty() ? "" : ",") + std::string(tag) +
            (named ? std::to_string(entry.id) : "") + ":" +
            ((entry.perm & 4) != 0 ? "r" : "-") +
            ((entry.perm & 2) != 0 ? "w" : "-") +
            ((entry.perm & 1) != 0 ? "x" : "-");
  }
  return text;
}

// lstat, asking the filesystem itself rather than what the kernel cached
// of it (FUSE keeps a file's attributes for a while): the type, mode, link
// count, owner, group and inode number.
int freshLstat(const std::string& path, struct stat* info) {
  struct statx x {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
              STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID |
                  STATX_INO,
              &x) != 0)
    return -1;
  *info = {};
  // Only the fields asked of statx are filled; size and times stay zero, so callers must not use
  // them.
  info->st_mode = x.stx_mode;
  info->st_nlink = x.stx_nlink;
  info->st_uid = x.stx_uid;
  info->st_gid = x.stx_gid;
  info->st_ino = x.stx_ino;
  return 0;
}

const char* typeOf(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "folder";
  if (S_ISLNK(mode)) return "symlink";
  if (S_ISFIFO(mode)) return "fifo";
  return "other";
}

}  // namespace

std::vector<std::string> folderState(
    const std::string& dir,
    const std::vector<std::pair<std::string, std::string>>& labels) {
  std::vector<std::string> lines;
  std::map<ino_t, char> files;  // inode -> its letter
  for (const std::string& name : names(dir)) {
    const std::string path = dir + "/" + name;
    struct stat info {};
    if (freshLstat(path, &info) != 0) {
      lines.push_back(name + ": gone while listed");
      continue;
    }
    // The size is taken before the insertion, so the first inode gets 'A' and the next new one
    // 'B'. For a known inode emplace inserts nothing and returns the old element: with a and b
    // linked to one file and c separate, the letters are A, A, B.
    const char letter =
        files.emplace(info.st_ino, static_cast<char>('A' + files.size()))
            .first->second;
    char head[128];
    std::snprintf(
        head, sizeof head, ": %s %c, %lu link(s), %04o, %u:%u",
        typeOf(info.st_mode), letter, static_cast<unsigned long>(info.st_nlink),
        static_cast<unsigned>(info.st_mode & 07777),
        static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_gid));
    std::string line = name + head;
    if (S_ISREG(info.st_mode)) {
      const std::string content = readFile(path);
      std::string shown = quoted(content);
      // Where several labels carry the same text, the last one wins.
      for (const auto& [label, text] : labels)
        if (content == text) shown = "<" + label + ">";
      line += ", " + shown;
    } else if (S_ISLNK(info.st_mode)) {
      line += " -> " + std::filesystem::read_symlink(path).string();
    }
    for (const auto& [attribute, value] : attributes(path)) {
      const bool acl = attribute.rfind("system.posix_acl_", 0) == 0;
      line += ", " + attribute + "=" + (acl ? aclText(value) : quoted(value));
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace temp_files
