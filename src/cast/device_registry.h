#pragma once
// The renderers found by discovery: a list of RendererDevice records in the order they were
// found (addressed from 1), and the lock that guards it. Both are program-wide objects; this
// is a view of them for the parts that read and write the list.
//
// A RendererDevice is a KeyValueTable with "uuid", "name" (program text), "url" (the base for
// control URLs) and "service" (a ValueList of tables with "serviceId", "SCPDURL",
// "serviceType" and "controlURL", in the order of the description). One record per uuid; a
// record never changes once added; records leave only when the whole list is cleared.

#include <functional>

#include "util/key_value_table.h"
#include "util/shared_lock.h"

namespace mm {

struct DeviceRegistry {
  SharedLock& lock;
  ValueList& devices;

  // Copies record `index` (from 1) under the shared side; false when there is none (a Refresh
  // emptied the list since the index was handed out).
  bool CopyRecord(int index, KeyValueTable& record) const {
    auto guard = lock.Read();
    return devices.CopyOut(index, record);
  }
};

// Told the 1-based index of the record just added, after the registry's lock was released.
using DeviceAddedCallback = std::function<void(int index)>;

}  // namespace mm
