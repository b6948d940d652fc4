// What a file is and holds, as far as replacing it must keep it or notice a
// change to it: identity, owner, mode, links, size and modification time,
// extended attributes, inode flags, project id, and a digest of the content.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/Sha256.h"

// How a step on a file ended. Each helper answers one, so that no decision
// rests on an errno left over from another call.
enum class Status {
  kOk,
  kChanged,  // the file is no longer as it was read: nothing may be written
  kNotHere,  // this way of writing cannot keep what the file has (or the
             // folder or filesystem refuses it); writing through still can
  kFailed,   // a call failed, or memory ran out
};

// The status of a call that failed with error: kNotHere for the errors
// that mean the folder or filesystem will not have it done this way
// (permission, support, a read-only or busy or other filesystem), kFailed
// for any other.
Status statusOf(int error);

// Extended attributes by name (ACLs among them), sorted by name.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct FileState {
  struct stat info {};
  Attributes attributes;
  unsigned flags = 0;           // as chattr sets them; 0 where there are none
  std::uint32_t projectId = 0;  // as chattr -p sets it; 0 where there is none
  Sha256::Digest content{};     // see digestContent; taken only on request
};

// Takes what fd's file is and holds, its content digest only when
// withContent. kChanged when the content shrank while it was read.
Status captureState(int fd, bool withContent, FileState* state);

// Whether a and b are the same file with the same owner, mode, links, size,
// modification time, attributes, flags and project id, and, when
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

// Gives fd the inode flags and project id; kNotHere when they do not take.
Status giveFlags(int fd, unsigned flags, std::uint32_t projectId);

// Writes all of data at offset, retrying short writes; false when a write
// fails.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset);

// fd's inode flags, or 0 where it has none.
unsigned flagsOf(int fd);
