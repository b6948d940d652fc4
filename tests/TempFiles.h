// Helpers shared by the end-to-end tests: temporary folders, whole-file
// reads and writes, extended attributes, and a folder's state as text.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace temp_files {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes. Mode 0777 (sticky off) so that another user
// may work in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dir; }
  // dir + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string dir;
};

// Writes content to path, replacing it; aborts the test run on failure.
void writeFile(const std::string& path, const std::string& content);
// The whole content of path, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);
// The names of the entries in dir, sorted.
std::vector<std::string> names(const std::string& dir);

// Every extended attribute of path (not following a symbolic link), by
// name, with its value, sorted; none where it has none or they cannot be
// listed.
std::vector<std::pair<std::string, std::string>> attributes(
    const std::string& path);

// A POSIX access ACL in the kernel's form, as system.posix_acl_access holds
// it: owner rw, group r, others nothing and, with namedEntry, user `named`
// rw and a mask of rw, which the mode's group bits then show. Without the
// named entry the ACL says no more than the mode, and the kernel keeps it
// as the mode alone.
std::string accessAcl(bool namedEntry, uid_t named);

// A POSIX ACL in the kernel's form, for system.posix_acl_access or
// system.posix_acl_default, from its entries as folderState shows them:
// "u::rw-,u:65534:---,g::r--,m::r--,o::r--" (u, g, m and o; a named entry
// with its number).
std::string aclOf(const std::string& entries);

// The state of every entry of dir (not of its subfolders), one line each,
// sorted by name: its type, which of the entries are links to one file
// (letters in order of the first name), link count, permission bits, owner
// and group, then its content (a regular file), its target (a symbolic
// link) and its extended attributes (ACLs as getfacl writes their entries).
// No times, no inode numbers, so that
// two folders made the same way read the same. A content that equals one of
// the labelled ones is shown as "<label>".
std::vector<std::string> folderState(
    const std::string& dir,
    const std::vector<std::pair<std::string, std::string>>& labels = {});

}  // namespace temp_files
