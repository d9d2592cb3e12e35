#pragma once
// The renderers found by discovery: a list of RendererDevice records in the order they were
// found (addressed from 1), and the lock that guards it. Both are program-wide objects; this
// is a view of them for the parts that read and write the list.
//
// A RendererDevice is a KeyValueTable with "uuid", "name" (program text), "url" (the base for
// control URLs as the description gives it: URLBase, else LOCATION up to its path) and
// "service" (a ValueList of tables with "serviceId", "SCPDURL", "serviceType" and
// "controlURL", in the order of the description), then "location" (the description's address)
// and "controlBase" (what control URLs are resolved against: URLBase, else LOCATION). One
// record per uuid and per description; a record never changes once added; records leave only
// when the whole list is cleared.
//
// The generation counts the clears (a Refresh), so that work that began with a record before
// a clear can tell, later, that the record it carries is gone.

#include <cstdint>
#include <functional>

#include "util/key_value_table.h"
#include "util/shared_lock.h"

namespace mm {

// No more records than this: a device that keeps changing its uuid, or a flood of made-up
// ones, fills the list up to here and no further until Refresh.
inline constexpr int kMaxRegistryDevices = 64;

struct DeviceRegistry {
  SharedLock& lock;
  ValueList& devices;
  std::uint64_t& generation;  // guarded by `lock`

  // Copies record `index` (from 1) under the shared side; false when there is none (a Refresh
  // emptied the list since the index was handed out). `atGeneration`, when given, receives the
  // generation the record belongs to.
  bool CopyRecord(int index, KeyValueTable& record, std::uint64_t* atGeneration = nullptr) const {
    auto guard = lock.Read();
    if (atGeneration) *atGeneration = generation;
    return devices.CopyOut(index, record);
  }
  std::uint64_t Generation() const {
    auto guard = lock.Read();
    return generation;
  }
  // Empties the list under the write side and starts a new generation.
  void Clear() {
    auto guard = lock.Write();
    devices.Clear();
    ++generation;
  }
};

// Told the 1-based index of the record just added, after the registry's lock was released.
using DeviceAddedCallback = std::function<void(int index)>;

}  // namespace mm
