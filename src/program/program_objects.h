#pragma once
// The objects that live from start-up to exit and that several parts of the program share,
// with the program-wide values beside them. They are created before the window exists and
// destroyed, in the order of their creation, after every other thread has stopped.

#include <cstdint>
#include <memory>

#include "cast/multicast_socket.h"
#include "search/search_worker.h"
#include "util/key_value_table.h"
#include "util/shared_lock.h"
#include "util/xml_tree.h"

namespace mm {

class ProgramObjects {
 public:
  ProgramObjects() = default;
  ~ProgramObjects() { Destroy(); }
  ProgramObjects(const ProgramObjects&) = delete;
  ProgramObjects& operator=(const ProgramObjects&) = delete;

  // In this order: the device registry's lock and list, the discovery sockets, the search's
  // XmlTree. The result list's colorizer belongs to each window and comes right after them.
  void Create();
  // Same order as Create. Every thread that uses the objects must have ended.
  void Destroy();
  bool Exist() const { return searchXml != nullptr; }

  std::unique_ptr<SharedLock> deviceLock;    // guards `devices`
  std::unique_ptr<ValueList> devices;        // the renderers found by discovery
  // Discovery listens on the shared SSDP port through the first socket and sends its searches
  // (and reads their answers) through the second.
  std::unique_ptr<MulticastSocket> discoverySocket;
  std::unique_ptr<MulticastSocket> searchSocket;
  std::unique_ptr<XmlTree> searchXml;        // the search's XML answers are loaded into it

  // Program-wide values, each written by one part only.
  SearchCounts searchCounts;
  int episodeCount = 0;  // of the title shown last; written by the title details
  std::uint64_t deviceGeneration = 0;  // clears of `devices`; under `deviceLock`, by discovery
};

}  // namespace mm
