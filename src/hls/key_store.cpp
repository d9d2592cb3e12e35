/*
 * Fetches each AES key address once and keeps it, all under one lock: a known address returns its
 * cached key, otherwise the answer must be exactly the key's size, and an answer over maxKeyBytes_
 * counts as BadKey.
 */
#include "hls/key_store.h"

#include <cstring>

#include "hls/origin_client.h"

namespace mm::hls {

HlsFailure KeyStore::Get(const std::string& uri, const AbortSignal* abort, AesKey& key, long timeoutMs) {
  std::lock_guard lock(mutex_);
  if (auto known = keys_.find(uri); known != keys_.end()) {
    key = known->second;
    return HlsFailure::None;
  }
  OriginAnswer answer = FetchWhole(uri, maxKeyBytes_, abort, localNetworkAllowed_, timeoutMs);
  if (answer.refusedAddress) return HlsFailure::LocalNetworkAddress;
  if (answer.overCap) return HlsFailure::BadKey;
  if (!answer.ok) return HlsFailure::KeyUnreachable;
  if (answer.body.size() != key.size()) return HlsFailure::BadKey;
  std::memcpy(key.data(), answer.body.data(), key.size());
  keys_[uri] = key;
  return HlsFailure::None;
}

}  // namespace mm::hls
