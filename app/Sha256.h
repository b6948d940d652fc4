// SHA-256 (FIPS 180-4), for telling whether a file's content changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Adds size bytes at data to the message.
  void update(const void* data, std::size_t size);

  // The digest of everything added; the object is spent afterwards.
  Digest finish();

  // The digest of size bytes at data.
  static Digest of(const void* data, std::size_t size);

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state{0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                     0xa54ff53a, 0x510e527f, 0x9b05688c,
                                     0x1f83d9ab, 0x5be0cd19};
  std::uint8_t pending[64] = {};  // the start of a block not yet full
  std::size_t pendingSize = 0;
  std::uint64_t total = 0;  // bytes added
};
