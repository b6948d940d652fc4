// What a file is and holds, as far as replacing it must keep it or notice a
// change to it: identity, owner, mode, links, size and modification time,
// extended attributes, inode flags, the attributes of FS_IOC_FSGETXATTR
// (XFS's flags, extent size hints, project id), and a digest of the content.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/Sha256.h"
#include "app/Status.h"

// Extended attributes by name (ACLs among them), sorted by name.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// What FS_IOC_FSGETXATTR tells of a file, all zero where it tells nothing:
// XFS's flags (nodefrag, realtime ...; on other filesystems they mirror the
// inode flags), its extent size hints and its project id (chattr -p).
struct FsAttributes {
  std::uint32_t xflags = 0;
  std::uint32_t extsize = 0;
  std::uint32_t cowextsize = 0;
  std::uint32_t projid = 0;
  bool operator==(const FsAttributes& other) const;
};

struct FileState {
  struct stat info {};
  Attributes attributes;
  unsigned flags = 0;        // as chattr sets them; 0 where there are none
  FsAttributes fs;           // see FsAttributes
  Sha256::Digest content{};  // see digestContent; taken only on request
};

// fstat of fd, and fstatat of name in folder (not following a symbolic
// link), asking the filesystem afresh: a network or FUSE filesystem would
// otherwise answer from what it cached, maybe before someone's change.
bool freshStat(int fd, struct stat* info);
bool freshStatAt(int folder, const char* name, struct stat* info);

// Whether a and b are the same instant.
bool sameTime(const struct timespec& a, const struct timespec& b);

// Whether a and b are one file.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether name in folder is, not follows to, the file known as identity.
bool names(int folder, const std::string& name, const struct stat& identity);

// The path that reopens fd's own file, whatever its names now hold.
std::string procPath(int fd);

// Takes what fd's file is and holds, its content digest only when
// withContent. kChanged when the content shrank while it was read.
Status captureState(int fd, bool withContent, FileState* state);

// Whether a and b are the same file with the same owner, mode, links, size,
// modification time, attributes, flags and FsAttributes, and, when
// withContent, the same content. The change time is left out: a rename
// moves it, and so does an overlay filesystem's copy-up.
bool sameState(const FileState& a, const FileState& b, bool withContent);

// A digest of the first size bytes of fd: SHA-256 over the digests of its
// 64 KiB blocks, so that a hole is digested as the zeros it reads as without
// being read. When copyTo is a descriptor, every block that is not a hole is
// also written to it at the same offset and it is cut to size, which copies
// the content sparse. kChanged when fd ends before size.
Status digestContent(int fd, off_t size, Sha256::Digest* digest,
                     int copyTo = -1);

// The same digest of content held in memory.
Sha256::Digest digestOf(const std::string& content);

// Whether an attribute called name goes over to a new file that stands in
// for the old one: not one that the system's policy (/etc/xattr.conf, as
// libattr reads it for cp and mv) says to skip, nor one the kernel keeps
// for each file itself (IMA's and EVM's). The others are the file's own.
bool carriedOver(const std::string& name);

// Those of attributes that go over.
Attributes carriedOver(const Attributes& attributes);

// Gives fd exactly those of attributes that go over, removing any other it
// has that would (one its folder gave it, say).
Status giveAttributes(int fd, const Attributes& attributes);

// Gives fd the FsAttributes; kTryWriteThrough when they do not take. On XFS
// some (realtime, the extent size hints) take only before the first byte.
Status giveFsAttributes(int fd, const FsAttributes& fs);

// Gives fd the inode flags; kTryWriteThrough when they do not take.
Status giveFlags(int fd, unsigned flags);

// Writes all of data at offset, retrying short writes; false when a write
// fails.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset);

// Whether fd holds data at offset.
bool holdsAt(int fd, const char* data, std::size_t size, off_t offset);

// Whether fd holds exactly text, and nothing after it.
bool holdsExactly(int fd, const std::string& text);

// fd's inode flags, or 0 where it has none.
unsigned flagsOf(int fd);
