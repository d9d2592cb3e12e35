#pragma once
// AES-128-CBC decryption of HLS segments, as a stream: pieces go in as they arrive from the
// origin, plain bytes come out, and the PKCS#7 padding of the last block is checked and cut at
// the end. The cipher itself is the system's: OpenSSL's libcrypto on Linux (libcurl links it
// already), BCrypt on Windows; this is the only unit that knows which.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mm::hls {

using AesKey = std::array<unsigned char, 16>;
using AesIv = std::array<unsigned char, 16>;

class AesDecryptor {
 public:
  AesDecryptor(const AesKey& key, const AesIv& iv);
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // False when the system cipher could not be set up.
  bool Ok() const;
  // Appends the plain bytes that `cipher` completes to `plain`. The last whole block is held
  // back until Finish, since it carries the padding. False on a cipher failure.
  bool Update(std::string_view cipher, std::string& plain);
  // Appends the held-back block without its padding. False when the input was not a whole
  // number of blocks or the padding is not valid PKCS#7 (a wrong key reads that way).
  bool Finish(std::string& plain);

 private:
  // Decrypts whole blocks in place, carrying the chaining value across calls.
  bool DecryptBlocks(unsigned char* data, std::size_t size);

  struct Cipher;
  std::unique_ptr<Cipher> cipher_;
  std::string pending_;  // bytes not yet decrypted: an incomplete block and the last block
};

// The IV of a segment encrypted without an IV attribute: its media sequence number as a
// 128-bit big-endian integer.
AesIv IvFromSequence(std::int64_t sequence);

}  // namespace mm::hls
