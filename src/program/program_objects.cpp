/*
 * Creates and destroys the shared objects one by one, in a single fixed order; Destroy may run
 * more than once, since resetting an empty pointer does nothing.
 */
#include "program/program_objects.h"

namespace mm {

void ProgramObjects::Create() {
  deviceLock = std::make_unique<SharedLock>();
  devices = std::make_unique<ValueList>();
  discoverySocket = std::make_unique<MulticastSocket>();
  searchSocket = std::make_unique<MulticastSocket>();
  searchXml = std::make_unique<XmlTree>();
}

void ProgramObjects::Destroy() {
  deviceLock.reset();
  devices.reset();
  discoverySocket.reset();
  searchSocket.reset();
  searchXml.reset();
}

}  // namespace mm
