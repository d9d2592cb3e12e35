#pragma once
// A device registry that a test (or a tool) owns: the lock, the list and the generation that
// the program keeps among its program-wide objects, and the reads another thread makes of them
// (under the lock).

#include <cstdint>
#include <string>

#include "cast/device_registry.h"

namespace mm::test {

struct OwnedRegistry {
  SharedLock lock;
  ValueList devices;
  std::uint64_t generation = 0;

  DeviceRegistry View() { return {lock, devices, generation}; }
  int Count() {
    auto guard = lock.Read();
    return devices.Count();
  }
  std::string Name(int index) {
    auto guard = lock.Read();
    return devices.GetText(index, "name");
  }
};

}  // namespace mm::test
