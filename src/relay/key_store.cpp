/*
 * Caches AES keys by URI and fetches each key from the origin only when it is not cached. The lock
 * is held across the fetch, so other lookups wait for it.
 */
#include "relay/key_store.h"

#include <cstring>

#include "relay/origin_client.h"

namespace mm::relay {

RelayFailure KeyStore::Get(const std::string& uri, const AbortSignal* abort, AesKey& key, long timeoutMs) {
  std::lock_guard lock(mutex_);
  if (auto known = keys_.find(uri); known != keys_.end()) {
    key = known->second;
    return RelayFailure::None;
  }
  OriginAnswer answer = FetchWhole(uri, maxKeyBytes_, abort, localNetworkAllowed_, timeoutMs);
  if (answer.refusedAddress) return RelayFailure::LocalNetworkAddress;
  if (answer.overCap) return RelayFailure::BadKey;
  if (!answer.ok) return RelayFailure::KeyUnreachable;
  // The body must be exactly the key's size. Failures are not cached, so the next Get retries.
  if (answer.body.size() != key.size()) return RelayFailure::BadKey;
  std::memcpy(key.data(), answer.body.data(), key.size());
  keys_[uri] = key;
  return RelayFailure::None;
}

}  // namespace mm::relay
