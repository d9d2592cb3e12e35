/*
 * Decrypts AES-128-CBC in place, through BCrypt on Windows or OpenSSL elsewhere; each sits behind
 * the same Cipher, Ok and DecryptBlocks, with padding off in both. Update gathers input in
 * pending_ and decrypts whole blocks as they complete, always holding back the final one. Finish
 * then decrypts that block and checks and strips its PKCS#7 padding.
 */
#include "hls/aes_decryptor.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace mm::hls {

namespace {
constexpr std::size_t kBlock = 16;
}

#ifdef _WIN32

struct AesDecryptor::Cipher {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  AesIv chain{};  // BCrypt writes the chaining value back here after every call
  ~Cipher() {
    if (key) BCryptDestroyKey(key);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

AesDecryptor::AesDecryptor(const AesKey& key, const AesIv& iv) : cipher_(std::make_unique<Cipher>()) {
  cipher_->chain = iv;
  if (BCryptOpenAlgorithmProvider(&cipher_->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) {
    cipher_->algorithm = nullptr;
    return;
  }
  // The property size is in bytes and includes the wide string's terminator.
  auto mode = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC);
  if (BCryptSetProperty(cipher_->algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                        static_cast<ULONG>(sizeof(BCRYPT_CHAIN_MODE_CBC)), 0) < 0) {
    return;
  }
  // A copy, because BCryptGenerateSymmetricKey takes a non-const buffer.
  AesKey secret = key;
  if (BCryptGenerateSymmetricKey(cipher_->algorithm, &cipher_->key, nullptr, 0, secret.data(),
                                 static_cast<ULONG>(secret.size()), 0) < 0) {
    cipher_->key = nullptr;
  }
}

bool AesDecryptor::Ok() const { return cipher_->key != nullptr; }

bool AesDecryptor::DecryptBlocks(unsigned char* data, std::size_t size) {
  if (!Ok()) return false;
  ULONG written = 0;
  // No padding flag: the padding is checked here for both systems alike.
  return BCryptDecrypt(cipher_->key, data, static_cast<ULONG>(size), nullptr, cipher_->chain.data(),
                       static_cast<ULONG>(cipher_->chain.size()), data, static_cast<ULONG>(size), &written,
                       0) >= 0 &&
         written == size;
}

#else

struct AesDecryptor::Cipher {
  EVP_CIPHER_CTX* context = nullptr;
  bool ready = false;
  ~Cipher() {
    if (context) EVP_CIPHER_CTX_free(context);
  }
};

AesDecryptor::AesDecryptor(const AesKey& key, const AesIv& iv) : cipher_(std::make_unique<Cipher>()) {
  cipher_->context = EVP_CIPHER_CTX_new();
  if (!cipher_->context) return;
  // Padding is turned off, so EVP_DecryptUpdate returns every whole block it is given and Finish
  // does the padding check itself.
  cipher_->ready = EVP_DecryptInit_ex(cipher_->context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) == 1 &&
                   EVP_CIPHER_CTX_set_padding(cipher_->context, 0) == 1;
}

bool AesDecryptor::Ok() const { return cipher_->ready; }

bool AesDecryptor::DecryptBlocks(unsigned char* data, std::size_t size) {
  if (!Ok()) return false;
  int written = 0;
  return EVP_DecryptUpdate(cipher_->context, data, &written, data, static_cast<int>(size)) == 1 &&
         static_cast<std::size_t>(written) == size;
}

#endif

AesDecryptor::~AesDecryptor() = default;

bool AesDecryptor::Update(std::string_view cipher, std::string& plain) {
  pending_.append(cipher);
  // With 40 bytes pending, 32 are decrypted and 8 kept; with exactly 32, only 16 are decrypted,
  // which keeps the last whole block back.
  std::size_t whole = pending_.size() / kBlock * kBlock;
  if (whole == pending_.size() && whole > 0) whole -= kBlock;  // keep the last block for Finish
  if (whole == 0) return true;
  if (!DecryptBlocks(reinterpret_cast<unsigned char*>(pending_.data()), whole)) return false;
  plain.append(pending_, 0, whole);
  pending_.erase(0, whole);
  return true;
}

bool AesDecryptor::Finish(std::string& plain) {
  // Update leaves fewer than 16 bytes when the input is not block-aligned, exactly 16 when it is,
  // and none when there was no input. Any count other than 16 therefore means a partial last block
  // or no input.
  if (pending_.size() != kBlock) return false;
  if (!DecryptBlocks(reinterpret_cast<unsigned char*>(pending_.data()), kBlock)) return false;
  unsigned pad = static_cast<unsigned char>(pending_.back());
  // The last byte gives the pad length, 1 to 16, and every pad byte must equal it; a pad of 4
  // keeps 12 bytes.
  if (pad == 0 || pad > kBlock) return false;
  for (std::size_t i = kBlock - pad; i < kBlock; ++i) {
    if (static_cast<unsigned char>(pending_[i]) != pad) return false;
  }
  plain.append(pending_, 0, kBlock - pad);
  pending_.clear();
  return true;
}

AesIv IvFromSequence(std::int64_t sequence) {
  AesIv iv{};
  auto value = static_cast<std::uint64_t>(sequence);
  // The sequence fills bytes 8 to 15 big-endian and bytes 0 to 7 stay zero: sequence 258 gives
  // 0x01 at byte 14 and 0x02 at byte 15.
  for (int i = 15; i >= 8; --i) {
    iv[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
  return iv;
}

}  // namespace mm::hls
