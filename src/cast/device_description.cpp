#include "cast/device_description.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "cast/av_transport.h"
#include "cast/device_origin.h"
#include "cast/ssdp_header_table.h"
#include "http/inet_request.h"
#include "util/bounded_xml.h"
#include "util/encoding.h"
#include "util/text.h"

namespace mm {

namespace {

constexpr std::string_view kDlnaDeviceNamespace = "urn:schemas-dlna-org:device-1-0";

std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace an element's name is in: the nearest xmlns declaration of its prefix (or the
// default one, for a name without prefix) on it or above it.
std::string_view NamespaceOf(const pugi::xml_node& element) {
  std::string_view name = element.name();
  std::size_t colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    if (pugi::xml_attribute declared = node.attribute(attribute.c_str())) return declared.value();
  }
  return {};
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view localName) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == localName) return child;
  }
  return {};
}

// Gathers the character data below an element in document order. pugixml's traversal climbs
// back through the parent links, so no depth of elements costs stack.
class TextCollector : public pugi::xml_tree_walker {
 public:
  explicit TextCollector(std::string& text) : text_(text) {}
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text_ += node.value();
    return true;
  }

 private:
  std::string& text_;
};

std::string TrimWhiteSpace(std::string_view text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// The character data of an element and of everything below it, as program text.
std::string TextOf(const pugi::xml_node& element) {
  if (!element) return {};
  std::string text;
  TextCollector collector(text);
  pugi::xml_node(element).traverse(collector);
  return Utf8ToAnsi(TrimWhiteSpace(text));
}

pugi::xml_node RootDevice(const pugi::xml_document& document) {
  pugi::xml_node root = document.document_element();
  return LocalName(root) == "root" ? Child(root, "device") : pugi::xml_node();
}

// Calls `visit` with each element child of `device` and of every device embedded in it, in
// document order: an embedded device's children come where its deviceList stands. Stops at the
// first visit that returns true, and says so. The devices being read are held here, not on the
// call stack, however deep a description nests them.
template <class Visit>
bool VisitDeviceChildren(const pugi::xml_node& device, Visit&& visit) {
  struct Cursor {
    pugi::xml_node next;  // the next sibling to look at
    bool inDeviceList;    // the siblings are embedded devices, not a device's children
  };
  std::vector<Cursor> cursors{{device.first_child(), false}};
  while (!cursors.empty()) {
    const pugi::xml_node node = cursors.back().next;
    const bool embeddedDevice = cursors.back().inDeviceList;
    if (!node) {
      cursors.pop_back();
      continue;
    }
    cursors.back().next = node.next_sibling();
    if (node.type() != pugi::node_element) continue;
    if (embeddedDevice) {
      cursors.push_back({node.first_child(), false});
      continue;
    }
    if (visit(node)) return true;
    if (LocalName(node) == "deviceList") cursors.push_back({node.first_child(), true});
  }
  return false;
}

bool DeclaresDlnaBelow(const pugi::xml_node& device) {
  return VisitDeviceChildren(device, [](const pugi::xml_node& child) {
    return LocalName(child) == "X_DLNADOC" && NamespaceOf(child) == kDlnaDeviceNamespace && !TextOf(child).empty();
  });
}

// Services in document order: the device's own list and those of its embedded devices, in the
// order their lists appear.
void CollectServices(const pugi::xml_node& device, int max, ValueList& services) {
  VisitDeviceChildren(device, [&](const pugi::xml_node& child) {
    if (services.Count() >= max) return true;
    if (LocalName(child) != "serviceList") return false;
    for (const pugi::xml_node& service : child.children()) {
      if (services.Count() >= max) return true;
      if (service.type() != pugi::node_element) continue;
      KeyValueTable entry;
      for (const char* key : {"serviceId", "SCPDURL", "serviceType", "controlURL"}) {
        entry.SetText(key, TextOf(Child(service, key)));
      }
      services.Append(entry);
    }
    return false;
  });
}

// The description at `location` as its bytes; empty when it cannot be had in time, is too
// large, comes with an error status, or is not a plain-HTTP address (a LOCATION is only ever
// fetched over http://). A redirect is not followed: it would lead away from the device's
// own address, and is no description.
Bytes FetchDescription(const std::string& location, const AnnouncementContext& context) {
  if (!StartsWith(location, "http://", true)) return {};
  int status = 0;
  Bytes body = InetRequest({.url = location,
                            .noRedirect = true,
                            .status = &status,
                            .totalTimeoutMs = context.fetchTimeoutMs,
                            .abort = context.abort,
                            .maxAnswerBytes = context.maxDescriptionBytes});
  if (status < 200 || status > 299) return {};
  return body;
}

bool IsListed(const ValueList& devices, const Announcement& announcement) {
  for (int i = 1; i <= devices.Count(); ++i) {
    if (devices.GetText(i, "uuid") == announcement.uuid) return true;
    if (devices.GetText(i, "location") == announcement.location) return true;
  }
  return false;
}

}  // namespace

DeviceDescription::DeviceDescription() : document_(std::make_unique<pugi::xml_document>()) {}
DeviceDescription::~DeviceDescription() = default;

bool DeviceDescription::Load(std::string_view utf8) {
  // No entity of a document type is ever expanded, whatever the device sends. A description
  // nested past the bound is none: no device writes one.
  return LoadBoundedXml(*document_, utf8, pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_auto);
}

std::string DeviceDescription::FriendlyName() const { return TextOf(Child(RootDevice(*document_), "friendlyName")); }

std::string DeviceDescription::UrlBase() const {
  pugi::xml_node root = document_->document_element();
  return LocalName(root) == "root" ? TextOf(Child(root, "URLBase")) : std::string();
}

bool DeviceDescription::DeclaresDlna() const {
  pugi::xml_node device = RootDevice(*document_);
  return device && DeclaresDlnaBelow(device);
}

ValueList DeviceDescription::Services(int max) const {
  ValueList services;
  if (pugi::xml_node device = RootDevice(*document_)) CollectServices(device, max, services);
  return services;
}

std::string UuidFromUsn(std::string_view usn) { return TextBetween(usn, ":", ":"); }

bool Announcement::Usable() const { return !uuid.empty() && LocationIsSender(location, sender); }

Announcement ReadAnnouncement(std::string_view message, std::string_view sender) {
  SsdpHeaderTable headers;
  headers.Parse(message);
  return {headers.Get("location"), UuidFromUsn(headers.Get("usn")), std::string(sender)};
}

std::string BaseUrl(const DeviceDescription& description, std::string_view location) {
  std::string base = description.UrlBase();
  if (!base.empty()) return base;
  int slash = Find(location, "/", 10);
  if (slash < 1) return std::string(location);
  return std::string(location.substr(0, static_cast<std::size_t>(slash - 1)));
}

KeyValueTable RendererRecord(const DeviceDescription& description, std::string_view uuid, std::string_view location) {
  const std::string urlBase = description.UrlBase();
  const std::string controlBase = urlBase.empty() ? std::string(location) : urlBase;
  const ValueList described = description.Services();
  ValueList services;
  for (int i = 1; i <= described.Count(); ++i) {
    if (OnLocationHost(ControlRequestUrl(controlBase, described.GetText(i, "controlURL")), location)) {
      services.Append(*described.At(i));
    }
  }
  KeyValueTable record;
  record.SetText("uuid", uuid);
  record.SetText("name", description.FriendlyName());
  record.SetText("url", BaseUrl(description, location));
  record.Set("service", services);
  record.SetText("location", location);
  record.SetText("controlBase", controlBase);
  return record;
}

bool IsCastable(const DeviceDescription& description, const KeyValueTable& record) {
  if (AvTransportEntry(record) > 0) return true;
  const ValueList described = description.Services();
  for (int i = 1; i <= described.Count(); ++i) {
    if (IsAvTransportType(described.GetText(i, "serviceType"))) return false;  // offered, but elsewhere
  }
  return description.DeclaresDlna();
}

bool IsKnownDevice(const DeviceRegistry& registry, const Announcement& announcement) {
  auto guard = registry.lock.Read();
  return IsListed(registry.devices, announcement);
}

AnnouncementResult DescribeDevice(const Announcement& announcement, const AnnouncementContext& context) {
  if (!announcement.Usable()) return AnnouncementResult::kIgnored;
  // The registry's lock is not held during the fetch, so a slow device never holds up a
  // Refresh or another device.
  DeviceDescription description;
  const Bytes body = FetchDescription(announcement.location, context);
  if (body.empty() || !description.Load(body)) return AnnouncementResult::kUnreachable;
  KeyValueTable record = RendererRecord(description, announcement.uuid, announcement.location);
  if (!IsCastable(description, record)) return AnnouncementResult::kNotRenderer;

  std::unique_lock<std::mutex> order;
  if (context.addOrder) order = std::unique_lock(*context.addOrder);
  int index;
  {
    // The duplicate check and the append under one write lock: one record per device, however
    // many threads handle answers of the same device at once.
    auto guard = context.registry.lock.Write();
    ValueList& devices = context.registry.devices;
    if (IsListed(devices, announcement)) return AnnouncementResult::kKnown;
    if (devices.Count() >= kMaxRegistryDevices) return AnnouncementResult::kFull;
    devices.Append(record);
    index = devices.Count();
  }
  if (context.onDeviceAdded && *context.onDeviceAdded) (*context.onDeviceAdded)(index);
  return AnnouncementResult::kAdded;
}

AnnouncementResult HandleAnnouncement(std::string_view message, std::string_view sender,
                                      const AnnouncementContext& context) {
  const Announcement announcement = ReadAnnouncement(message, sender);
  if (!announcement.Usable()) return AnnouncementResult::kIgnored;
  // A device that is listed already needs no second look at its description.
  if (IsKnownDevice(context.registry, announcement)) return AnnouncementResult::kKnown;
  return DescribeDevice(announcement, context);
}

}  // namespace mm
