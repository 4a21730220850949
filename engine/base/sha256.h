// Incremental SHA-256 through OpenSSL EVP, and the digest text used everywhere: 64 lower-case
// hexadecimal digits. One object per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tavrin {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Ends the digest; the object must not be updated afterwards.
  Sha256Digest finish();

 private:
  ::evp_md_ctx_st* context_;
};

std::string hexDigest(const Sha256Digest& digest);
// The digest text of bytes in memory.
std::string sha256Hex(std::string_view bytes);

}  // namespace tavrin
