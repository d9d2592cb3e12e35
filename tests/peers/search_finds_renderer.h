#pragma once
// The program's search finding a renderer that was on before the program, as a TV usually is:
// a listener on the SSDP port, made before the renderer starts, tells when the renderer's own
// start-up announcements are over (3 s quiet); only then does the search start, so that what
// finds the renderer is the search, not an announcement.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/key_value_table.h"

namespace mm::test {

// The one renderer's registry record in `record`; on failure, says what was missing and adds
// `log()` (what the renderer wrote).
inline ::testing::AssertionResult SearchFindsTheRenderer(const SsdpPeer& listener, const std::function<std::string()>& log,
                                                         KeyValueTable& record) {
  if (!WaitFor([&] { return listener.NotifiesHeard() > 0; }, 30000)) {
    return ::testing::AssertionFailure() << "the renderer never announced itself\n" << log();
  }
  if (!WaitFor([&] { return SecondsSince(listener.LastNotifyAt()) > 3.0; }, 30000)) {
    return ::testing::AssertionFailure() << "the renderer's announcements never ended\n" << log();
  }
  MemoryForm form;
  OwnedRegistry owned;
  const DeviceRegistry registry = owned.View();
  MulticastSocket listen, search;
  Discovery discovery(form, registry, listen, search);
  if (!discovery.StartDiscovery([](int) {})) return ::testing::AssertionFailure() << "discovery did not start";
  const bool found = WaitFor([&] { return owned.Count() == 1; }, 6000) && registry.CopyRecord(1, record);
  discovery.Stop();
  if (!found) return ::testing::AssertionFailure() << "the search did not find the renderer\n" << log();
  return ::testing::AssertionSuccess();
}

}  // namespace mm::test
