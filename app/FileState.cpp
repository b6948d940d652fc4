/*
 * Takes a snapshot of an open file, compares two snapshots, and puts the attributes and flags of
 * one file onto another. captureState gathers the parts through the fresh stat, attribute, flag
 * and digest helpers, and sameState compares what it gathered. digestContent and digestOf cut
 * content at the same 64 KiB borders, so a file's digest can be compared with that of text in
 * memory. The give functions turn a refused call into a status through renameRefusal, which
 * separates a refusal that another way of writing may get round from a plain failure. Descriptors
 * stay the caller's: none is closed here, and no state is kept between calls.
 */
#include "app/FileState.h"

#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// The block of the content digest.
constexpr std::size_t kBlock = 1 << 16;

// Reads exactly size bytes at offset; false on an error or an early end
// (*ended tells which).
bool readAllAt(int fd, char* data, std::size_t size, off_t offset,
               bool* ended) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before size bytes were read, and a negative count means an error.
    // digestContent reports the first as kChanged and the second as kFailed.
    if (n <= 0) {
      *ended = n == 0;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The digest of the content: SHA-256 over the digest of each block and the
// total size.
class BlockDigest {
 public:
  // The whole digest takes in the digest of the block, not its bytes, so the digest of a known
  // block can be reused without its content.
  void add(const char* data, std::size_t size) {
    const Sha256::Digest part = Sha256::of(data, size);
    whole.update(part.data(), part.size());
  }
  // size zero bytes, a whole block at most.
  void addZeros(std::size_t size) {
    // The digest of a full block of zeros is worked out once and then reused, so a large hole
    // costs one small update for each block. A shorter last block has another digest and is hashed
    // afresh, without being kept.
    if (size == kBlock && zeroBlock) {
      whole.update(zeroBlock->data(), zeroBlock->size());
      return;
    }
    const std::vector<char> zeros(size);
    const Sha256::Digest part = Sha256::of(zeros.data(), size);
    whole.update(part.data(), part.size());
    if (size == kBlock) zeroBlock = part;
  }
  Sha256::Digest finish(std::uint64_t size) {
    // The size goes in as its eight bytes in the machine's own order, so digests compare between
    // machines of the same byte order.
    whole.update(&size, sizeof size);
    return whole.finish();
  }

 private:
  Sha256 whole;
  std::optional<Sha256::Digest> zeroBlock;
};

// Lists fd's extended attribute names, each ended by a NUL.
bool attributeList(int fd, std::vector<char>* list) {
  // The size is asked first and the names fetched second. The list may grow between the two calls,
  // which gives ERANGE and another round, or shrink, which is why it is cut to what the second
  // call returned.
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      list->clear();
      return errno == ENOTSUP || errno == EOPNOTSUPP;  // none here
    }
    list->resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list->data(), list->size());
    if (got >= 0) {
      list->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // else it grew: ask again
  }
}

// Works in the same two steps as attributeList. On false, errno is still that of the failed call,
// and readAttributes relies on it to tell a removed attribute from a real failure.
bool attributeValue(int fd, const char* name, std::string* value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

Status readAttributes(int fd, Attributes* attributes) {
  std::vector<char> list;
  if (!attributeList(fd, &list)) return Status::kFailed;
  attributes->clear();
  for (std::size_t at = 0; at < list.size();) {
    // The string stops at the NUL that ends the name, and the step of one more skips that NUL.
    // With "user.a" and "user.bc" in the list, the names start at 0 and 7, and the walk ends at
    // 15.
    const std::string name(&list[at]);
    at += name.size() + 1;
    std::string value;
    // One removed since the list was taken is simply not there.
    if (!attributeValue(fd, name.c_str(), &value)) {
      if (errno == ENODATA) continue;
      return Status::kFailed;
    }
    attributes->emplace_back(name, std::move(value));
  }
  // The kernel promises no order for the list. Sorting lets sameState compare two lists with a
  // plain ==.
  std::sort(attributes->begin(), attributes->end());
  return Status::kOk;
}

// Read-only: whether the file has extended attributes.
constexpr std::uint32_t kXflagsGiven = ~std::uint32_t{FS_XFLAG_HASATTR};

// A failed call gives all zeros, the same as a file with nothing set. The bit for having extended
// attributes is masked out, since it follows from the attributes and cannot be set by itself.
FsAttributes fsAttributesOf(int fd) {
  fsxattr got{};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &got) != 0) return {};
  return {got.fsx_xflags & kXflagsGiven, got.fsx_extsize, got.fsx_cowextsize,
          got.fsx_projid};
}

}  // namespace

bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure, as retrying it could loop forever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool holdsAt(int fd, const char* data, std::size_t size, off_t offset) {
  char chunk[4096];
  for (std::size_t at = 0; at < size;) {
    const std::size_t want = std::min(sizeof chunk, size - at);
    const ssize_t n = ::pread(fd, chunk, want, offset + static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A short read is compared for the bytes it brought, and the next read goes on from there. An
    // end of file before size bytes means that the data is not held.
    if (n <= 0 ||
        std::memcmp(chunk, data + at, static_cast<std::size_t>(n)) != 0)
      return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool holdsExactly(int fd, const std::string& text) {
  struct stat info {};
  // The size is compared first, since holdsAt looks at no byte past the text and would accept a
  // longer file.
  return freshStat(fd, &info) &&
         info.st_size == static_cast<off_t>(text.size()) &&
         holdsAt(fd, text.data(), text.size(), 0);
}

// Errors that mean "not permitted" or "not supported here" lead to kTryWriteThrough. Others, such
// as ENOSPC or EIO, are failures of the operation itself and give kFailed.
Status renameRefusal(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    // Where both names have one value, as on Linux, a second case label for it would not compile.
    case ENOTSUP:
#endif
    case ENOTTY:
    case EINVAL:
    case EBUSY:
    case ENOSYS:
    case EXDEV:
    case EMLINK:
      return Status::kTryWriteThrough;
    default:
      return Status::kFailed;
  }
}

bool FsAttributes::operator==(const FsAttributes& other) const {
  return xflags == other.xflags && extsize == other.extsize &&
         cowextsize == other.cowextsize && projid == other.projid;
}

namespace {

void fromStatx(const struct statx& x, struct stat* info) {
  *info = {};
  // statx gives the major and minor numbers apart. Joined by makedev, they can be compared with
  // the st_dev of a plain fstat, as sameFile needs.
  info->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  info->st_ino = x.stx_ino;
  info->st_mode = x.stx_mode;
  info->st_nlink = x.stx_nlink;
  info->st_uid = x.stx_uid;
  info->st_gid = x.stx_gid;
  info->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  info->st_size = static_cast<off_t>(x.stx_size);
  info->st_blksize = static_cast<blksize_t>(x.stx_blksize);
  info->st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  info->st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  info->st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  info->st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
}

// statx asked to go to the filesystem, whatever it has cached.
bool freshStatx(int at, const char* name, int flags, struct stat* info) {
  struct statx x {};
  if (::statx(at, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &x) !=
      0)
    return false;
  fromStatx(x, info);
  return true;
}

}  // namespace

bool freshStat(int fd, struct stat* info) {
  // With AT_EMPTY_PATH, the empty name makes statx answer for the descriptor itself.
  return freshStatx(fd, "", AT_EMPTY_PATH, info);
}

bool freshStatAt(int folder, const char* name, struct stat* info) {
  return freshStatx(folder, name, AT_SYMLINK_NOFOLLOW, info);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  // An inode number is unique just within its device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool names(int folder, const std::string& name, const struct stat& identity) {
  struct stat entry {};
  // An entry that is missing or cannot be examined counts as not being the file.
  return freshStatAt(folder, name.c_str(), &entry) && sameFile(entry, identity);
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The stat comes first because its size sets how much is digested. On any status but kOk, state
// may be partly filled and must not be compared.
Status captureState(int fd, bool withContent, FileState* state) {
  try {
    if (!freshStat(fd, &state->info)) return Status::kFailed;
    const Status attributes = readAttributes(fd, &state->attributes);
    if (attributes != Status::kOk) return attributes;
    state->flags = flagsOf(fd);
    state->fs = fsAttributesOf(fd);
    // The content digest is left as it was, so such a state may be compared only with withContent
    // false.
    if (!withContent) return Status::kOk;
    return digestContent(fd, state->info.st_size, &state->content);
  } catch (const std::bad_alloc&) {
    return Status::kFailed;
  }
}

bool sameState(const FileState& a, const FileState& b, bool withContent) {
  const struct stat& x = a.info;
  const struct stat& y = b.info;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino &&
         x.st_mode == y.st_mode && x.st_uid == y.st_uid &&
         x.st_gid == y.st_gid && x.st_nlink == y.st_nlink &&
         x.st_size == y.st_size && sameTime(x.st_mtim, y.st_mtim) &&
         a.attributes == b.attributes && a.flags == b.flags && a.fs == b.fs &&
         (!withContent || a.content == b.content);
}

Status digestContent(int fd, off_t size, Sha256::Digest* digest, int copyTo) {
  try {
    // Taken without throwing: after the exchange a digest must fail as a
    // value, whatever memory is left.
    const std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block) return Status::kFailed;
    BlockDigest blocks;
    // [dataAt, dataEnd) is the first stretch of data at or after the block
    // being digested; a block that ends before dataAt is a hole.
    off_t dataAt = 0, dataEnd = 0;
    // The last block may be short: for 100000 bytes the blocks are 65536 and 34464 long.
    for (off_t at = 0; at < size; at += static_cast<off_t>(kBlock)) {
      const std::size_t length =
          static_cast<std::size_t>(std::min<off_t>(kBlock, size - at));
      // The filesystem is asked again only once the walk has passed the known stretch of data.
      if (at >= dataEnd) {
        dataAt = ::lseek(fd, at, SEEK_DATA);
        // ENXIO means that no data follows, so the rest is a hole up to size. After any other
        // error the block is taken as data and read, which is slower but gives the same digest.
        if (dataAt < 0) dataAt = errno == ENXIO ? size : at;
        dataEnd = dataAt < size ? ::lseek(fd, dataAt, SEEK_HOLE) : size;
        if (dataEnd <= at) dataEnd = size;  // no holes to be told here
      }
      // With data from 200000 on, the blocks at 0, 65536 and 131072 end at or before it and count
      // as zeros. The block at 196608 ends at 262144, so it is read whole, its leading hole
      // included.
      if (dataAt >= at + static_cast<off_t>(length)) {
        blocks.addZeros(length);
        continue;
      }
      bool ended = false;
      if (!readAllAt(fd, block.get(), length, at, &ended))
        return ended ? Status::kChanged : Status::kFailed;
      blocks.add(block.get(), length);
      // Holes are not written, so copyTo must read as zeros there, as a new, empty file does.
      if (copyTo >= 0 && !writeAllAt(copyTo, block.get(), length, at))
        return Status::kFailed;
    }
    // Past its end a file reads as a hole: one cut meanwhile must be seen.
    struct stat after {};
    if (!freshStat(fd, &after)) return Status::kFailed;
    if (after.st_size != size) return Status::kChanged;
    // A hole at the end was never written, so this extends the copy to its full size, and it cuts
    // off anything beyond.
    if (copyTo >= 0 && ::ftruncate(copyTo, size) != 0) return Status::kFailed;
    *digest = blocks.finish(static_cast<std::uint64_t>(size));
    return Status::kOk;
  } catch (const std::bad_alloc&) {
    // addZeros allocates its buffer with a vector, which may throw; that too must come out as a
    // status.
    return Status::kFailed;
  }
}

// Zeros in memory are hashed like other bytes, which gives the digest that addZeros gives for a
// hole of the same length. Empty content has no blocks, just the size 0.
Sha256::Digest digestOf(const std::string& content) {
  BlockDigest blocks;
  for (std::size_t at = 0; at < content.size(); at += kBlock)
    blocks.add(content.data() + at, std::min(kBlock, content.size() - at));
  return blocks.finish(content.size());
}

bool carriedOver(const std::string& name) {
  if (name == "security.evm" || name == "security.ima") return false;
  // A name without a rule in the policy is not marked to be skipped, so it goes over.
  return attr_copy_action(name.c_str(), nullptr) != ATTR_ACTION_SKIP;
}

Attributes carriedOver(const Attributes& attributes) {
  Attributes carried;
  for (const auto& attribute : attributes)
    if (carriedOver(attribute.first)) carried.push_back(attribute);
  return carried;
}

// What fd has is listed before anything is set, and the wanted attributes are set before the
// others are removed. A failure midway leaves fd with part of the change.
Status giveAttributes(int fd, const Attributes& attributes) {
  Attributes had;
  const Status listed = readAttributes(fd, &had);
  if (listed != Status::kOk) return listed;
  const Attributes wanted = carriedOver(attributes);
  for (const auto& [name, value] : wanted) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
      return renameRefusal(errno);
  }
  // An attribute that would not go over is left alone on fd, even though it is not among the
  // wanted ones.
  for (const auto& attribute : carriedOver(had)) {
    const std::string& name = attribute.first;
    const bool kept =
        std::any_of(wanted.begin(), wanted.end(),
                    [&name](const auto& given) { return given.first == name; });
    if (!kept && ::fremovexattr(fd, name.c_str()) != 0)
      return renameRefusal(errno);
  }
  return Status::kOk;
}

Status giveFsAttributes(int fd, const FsAttributes& fs) {
  // Equal values need no call, which also covers a filesystem without these attributes when fs is
  // all zero.
  if (fsAttributesOf(fd) == fs) return Status::kOk;
  fsxattr given{};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &given) != 0) return renameRefusal(errno);
  // The read-only bit keeps fd's own value, and the other bits come from fs. Fields not set here
  // stay as the call above read them.
  given.fsx_xflags = fs.xflags | (given.fsx_xflags & ~kXflagsGiven);
  given.fsx_extsize = fs.extsize;
  given.fsx_cowextsize = fs.cowextsize;
  given.fsx_projid = fs.projid;
  if (::ioctl(fd, FS_IOC_FSSETXATTR, &given) != 0) return renameRefusal(errno);
  // The values are read back, since a filesystem may accept the call and still not keep every one.
  return fsAttributesOf(fd) == fs ? Status::kOk : Status::kTryWriteThrough;
}

Status giveFlags(int fd, unsigned flags) {
  // flagsOf answers 0 where flags are not supported, so asking for 0 there succeeds without a call
  // that would be refused.
  if (flagsOf(fd) == flags) return Status::kOk;
  int wanted = static_cast<int>(flags);
  if (::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) return renameRefusal(errno);
  return flagsOf(fd) == flags ? Status::kOk : Status::kTryWriteThrough;
}

unsigned flagsOf(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return static_cast<unsigned>(flags);
}
