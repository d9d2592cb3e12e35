#pragma once
// From one SSDP datagram to at most one new renderer record: the datagram's LOCATION points at
// the device description (UPnP Device Architecture 1.1, section 2.3), which is fetched and
// read. A device is recorded when it can play what it is sent: its description offers an
// AVTransport service (of the root device or of an embedded one), or declares a DLNA document
// version (X_DLNADOC in the DLNA device namespace, whatever prefix the document gives it).
// Each device is recorded once, and the device-added callback hears of it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cast/device_registry.h"

namespace pugi {
class xml_document;
}

namespace mm {

class AbortSignal;

// No more services than this are read from one description.
inline constexpr int kMaxDescriptionServices = 32;

struct AnnouncementContext {
  DeviceRegistry registry;
  const DeviceAddedCallback* onDeviceAdded = nullptr;  // may be null or empty
  const AbortSignal* abort = nullptr;                  // ends a description fetch at shutdown
  // Held from the append to the end of the callback, so that the device box receives the
  // records in registry order even when several threads find devices at once.
  std::mutex* addOrder = nullptr;
  long fetchTimeoutMs = 5000;                        // a description that takes longer is none
  std::size_t maxDescriptionBytes = std::size_t{1} << 20;  // a larger one is none
};

// What a datagram says about a device: where its description is, and its uuid (the text
// between the first and the second ":" of USN), and the address it came from. Location or uuid
// is empty when the datagram lacks it. Only a LOCATION at the sender's own address is ever
// fetched (device_origin.h).
struct Announcement {
  std::string location, uuid, sender;
  bool Usable() const;
};
Announcement ReadAnnouncement(std::string_view message, std::string_view sender);

// How the handling of one announcement ended.
enum class AnnouncementResult {
  kIgnored,      // no LOCATION or no uuid (searches, byebyes and the like), or a LOCATION
                 // that is not the sender's own address
  kKnown,        // the uuid or the description is recorded already
  kUnreachable,  // the description could not be had: no answer, an error status or a
                 // redirect, too large, too slow, not a plain-HTTP address, not XML, nested
                 // past the bound
  kNotRenderer,  // described, but nothing to cast to
  kFull,         // the registry holds as many records as it may
  kAdded,
};

// The whole handling of one datagram from `sender` (dotted IPv4), on the calling thread.
AnnouncementResult HandleAnnouncement(std::string_view message, std::string_view sender,
                                      const AnnouncementContext& context);
// The part after the datagram has been read: fetch, describe, record.
AnnouncementResult DescribeDevice(const Announcement& announcement, const AnnouncementContext& context);
// Whether the registry holds a record for this uuid or for this description already.
bool IsKnownDevice(const DeviceRegistry& registry, const Announcement& announcement);

// The uuid in a USN value: the text between its first ":" and the next one; empty without both.
std::string UuidFromUsn(std::string_view usn);

// A device description, read from its bytes (UTF-8, as UPnP descriptions are). Element names
// are matched without their namespace prefix, and the texts come back as program text,
// trimmed of the white space around them.
class DeviceDescription {
 public:
  DeviceDescription();
  ~DeviceDescription();
  DeviceDescription(const DeviceDescription&) = delete;
  DeviceDescription& operator=(const DeviceDescription&) = delete;

  // False (and an empty description) when the bytes are not well-formed XML or nest deeper
  // than kMaxXmlDepth elements (util/bounded_xml.h).
  bool Load(std::string_view utf8);

  std::string FriendlyName() const;  // the root device's
  std::string UrlBase() const;
  // True when the root device or an embedded one declares a DLNA document version.
  bool DeclaresDlna() const;
  // The services of the root device and of every embedded device, in document order, at most
  // `max`: tables with "serviceId", "SCPDURL", "serviceType" and "controlURL".
  ValueList Services(int max = kMaxDescriptionServices) const;

 private:
  std::unique_ptr<pugi::xml_document> document_;
};

// The base for control URLs as the record keeps it in "url": URLBase when the description
// gives one (as written, a trailing "/" included), else LOCATION up to the first "/" from its
// 10th character on.
std::string BaseUrl(const DeviceDescription& description, std::string_view location);

// The record of a described device. A service whose control URL does not resolve to the host
// of `location` is left out: nothing is ever sent to it.
KeyValueTable RendererRecord(const DeviceDescription& description, std::string_view uuid, std::string_view location);

// True when the device can be cast to: its record offers AVTransport, or its description
// declares DLNA support and offers no AVTransport elsewhere (on another host than the
// description's, which the record leaves out).
bool IsCastable(const DeviceDescription& description, const KeyValueTable& record);

}  // namespace mm
