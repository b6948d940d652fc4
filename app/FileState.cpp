#include "app/FileState.h"

#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>

namespace {

// The block of the content digest.
constexpr std::size_t kBlock = 1 << 16;

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads exactly size bytes at offset; false on an error or an early end
// (*ended tells which).
bool readAllAt(int fd, char* data, std::size_t size, off_t offset,
               bool* ended) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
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
  void add(const char* data, std::size_t size) {
    const Sha256::Digest part = Sha256::of(data, size);
    whole.update(part.data(), part.size());
  }
  // size zero bytes, a whole block at most.
  void addZeros(std::size_t size) {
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
    whole.update(&size, sizeof size);
    return whole.finish();
  }

 private:
  Sha256 whole;
  std::optional<Sha256::Digest> zeroBlock;
};

// Lists fd's extended attribute names, each ended by a NUL.
bool attributeList(int fd, std::vector<char>* list) {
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
  std::sort(attributes->begin(), attributes->end());
  return Status::kOk;
}

std::uint32_t projectIdOf(int fd) {
  fsxattr attributes{};
  return ::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0
             ? attributes.fsx_projid
             : 0;
}

}  // namespace

bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

Status statusOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOTTY:
    case EINVAL:
    case EBUSY:
    case ENOSYS:
    case EXDEV:
      return Status::kNotHere;
    default:
      return Status::kFailed;
  }
}

Status captureState(int fd, bool withContent, FileState* state) {
  try {
    if (::fstat(fd, &state->info) != 0) return Status::kFailed;
    const Status attributes = readAttributes(fd, &state->attributes);
    if (attributes != Status::kOk) return attributes;
    state->flags = flagsOf(fd);
    state->projectId = projectIdOf(fd);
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
         a.attributes == b.attributes && a.flags == b.flags &&
         a.projectId == b.projectId && (!withContent || a.content == b.content);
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
    for (off_t at = 0; at < size; at += static_cast<off_t>(kBlock)) {
      const std::size_t length =
          static_cast<std::size_t>(std::min<off_t>(kBlock, size - at));
      if (at >= dataEnd) {
        dataAt = ::lseek(fd, at, SEEK_DATA);
        if (dataAt < 0) dataAt = errno == ENXIO ? size : at;
        dataEnd = dataAt < size ? ::lseek(fd, dataAt, SEEK_HOLE) : size;
        if (dataEnd <= at) dataEnd = size;  // no holes to be told here
      }
      if (dataAt >= at + static_cast<off_t>(length)) {
        blocks.addZeros(length);
        continue;
      }
      bool ended = false;
      if (!readAllAt(fd, block.get(), length, at, &ended))
        return ended ? Status::kChanged : Status::kFailed;
      blocks.add(block.get(), length);
      if (copyTo >= 0 && !writeAllAt(copyTo, block.get(), length, at))
        return Status::kFailed;
    }
    // Past its end a file reads as a hole: one cut meanwhile must be seen.
    struct stat after {};
    if (::fstat(fd, &after) != 0) return Status::kFailed;
    if (after.st_size != size) return Status::kChanged;
    if (copyTo >= 0 && ::ftruncate(copyTo, size) != 0) return Status::kFailed;
    *digest = blocks.finish(static_cast<std::uint64_t>(size));
    return Status::kOk;
  } catch (const std::bad_alloc&) {
    return Status::kFailed;
  }
}

Sha256::Digest digestOf(const std::string& content) {
  BlockDigest blocks;
  for (std::size_t at = 0; at < content.size(); at += kBlock)
    blocks.add(content.data() + at, std::min(kBlock, content.size() - at));
  return blocks.finish(content.size());
}

bool carriedOver(const std::string& name) {
  if (name == "security.evm" || name == "security.ima") return false;
  return attr_copy_action(name.c_str(), nullptr) != ATTR_ACTION_SKIP;
}

Attributes carriedOver(const Attributes& attributes) {
  Attributes carried;
  for (const auto& attribute : attributes)
    if (carriedOver(attribute.first)) carried.push_back(attribute);
  return carried;
}

Status giveAttributes(int fd, const Attributes& attributes) {
  Attributes had;
  const Status listed = readAttributes(fd, &had);
  if (listed != Status::kOk) return listed;
  const Attributes wanted = carriedOver(attributes);
  for (const auto& [name, value] : wanted) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
      return statusOf(errno);
  }
  for (const auto& attribute : carriedOver(had)) {
    const std::string& name = attribute.first;
    const bool kept =
        std::any_of(wanted.begin(), wanted.end(),
                    [&name](const auto& given) { return given.first == name; });
    if (!kept && ::fremovexattr(fd, name.c_str()) != 0) return statusOf(errno);
  }
  return Status::kOk;
}

Status giveFlags(int fd, unsigned flags, std::uint32_t projectId) {
  if (flagsOf(fd) != flags) {
    int wanted = static_cast<int>(flags);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) return statusOf(errno);
    if (flagsOf(fd) != flags) return Status::kNotHere;
  }
  if (projectIdOf(fd) != projectId) {
    fsxattr attributes{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0)
      return statusOf(errno);
    attributes.fsx_projid = projectId;
    if (::ioctl(fd, FS_IOC_FSSETXATTR, &attributes) != 0)
      return statusOf(errno);
    if (projectIdOf(fd) != projectId) return Status::kNotHere;
  }
  return Status::kOk;
}

unsigned flagsOf(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return static_cast<unsigned>(flags);
}
