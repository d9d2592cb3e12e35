#pragma once
// The AES keys of one cast, each fetched once per key address however many streams of the
// cast (a TV's reconnects, seeks) need it.

#include <map>
#include <mutex>
#include <string>

#include "hls/aes_decryptor.h"
#include "hls/hls_failure.h"

namespace mm {
class AbortSignal;
}

namespace mm::hls {

class KeyStore {
 public:
  // `localNetworkAllowed`: whether the keys may be on the user's own network (OriginAnswer).
  explicit KeyStore(bool localNetworkAllowed, std::size_t maxKeyBytes = 64)
      : localNetworkAllowed_(localNetworkAllowed), maxKeyBytes_(maxKeyBytes) {}
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;

  // The key at `uri`: fetched on first use (within `timeoutMs`), then kept. A key must be 16
  // bytes; an answer longer than the limit is not read further.
  HlsFailure Get(const std::string& uri, const AbortSignal* abort, AesKey& key, long timeoutMs = 60000);

 private:
  const bool localNetworkAllowed_;
  const std::size_t maxKeyBytes_;
  std::mutex mutex_;  // held across a fetch, so two streams fetch a key once
  std::map<std::string, AesKey> keys_;
};

}  // namespace mm::hls
