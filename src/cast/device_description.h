#pragma once
// From one SSDP datagram to at most one new renderer record: the datagram's LOCATION points at
// the device description (UPnP Device Architecture 1.1, section 2.3), which is fetched and
// read; devices that declare a DLNA document version (dlna:X_DLNADOC) are recorded once per
// uuid and announced through the device-added callback.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "cast/device_registry.h"

namespace mm {

class AbortSignal;
class XmlTree;

struct AnnouncementContext {
  DeviceRegistry registry;
  const DeviceAddedCallback* onDeviceAdded = nullptr;  // may be null or empty
  const AbortSignal* abort = nullptr;                  // ends a description fetch at shutdown
  // Held from the append to the end of the callback, so that the device box receives the
  // records in registry order even when two receive threads find devices at once.
  std::mutex* addOrder = nullptr;
  long fetchTimeoutMs = 5000;                        // a description that takes longer is none
  std::size_t maxDescriptionBytes = std::size_t{1} << 20;  // a larger one is none
};

void HandleAnnouncement(std::string_view message, const AnnouncementContext& context);

// The uuid in a USN value: the text between its first ":" and the next one; empty without both.
std::string UuidFromUsn(std::string_view usn);

// The base for control URLs: URLBase when the description gives one (as written, a trailing
// "/" included), else LOCATION up to the first "/" from its 10th character on.
std::string BaseUrl(const XmlTree& description, std::string_view location);

// The record of a described device; `description` holds the document as program text.
KeyValueTable RendererRecord(const XmlTree& description, std::string_view uuid, std::string_view location);

// True when the description declares a DLNA document version (a non-empty dlna:X_DLNADOC).
bool DeclaresDlna(const XmlTree& description);

}  // namespace mm
