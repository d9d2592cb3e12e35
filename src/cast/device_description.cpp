#include "cast/device_description.h"

#include <string>

#include "cast/ssdp_header_table.h"
#include "http/inet_request.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/xml_tree.h"

namespace mm {

namespace {

constexpr std::string_view kServiceList = "root/device/serviceList";

ValueList ServiceEntries(const XmlTree& description) {
  ValueList services;
  const int count = description.ChildCount(kServiceList);
  for (int j = 1; j <= count; ++j) {
    const std::string service = std::string(kServiceList) + "/@" + std::to_string(j);
    KeyValueTable entry;
    for (const char* key : {"serviceId", "SCPDURL", "serviceType", "controlURL"}) {
      entry.SetText(key, description.Text(service + "/" + key));
    }
    services.Append(entry);
  }
  return services;
}

// The description at `location`, as program text; empty when it cannot be had in time, is too
// large, or is not a plain-HTTP address (a LOCATION is only ever fetched over http://).
std::string FetchDescription(const std::string& location, const AnnouncementContext& context) {
  if (!StartsWith(location, "http://", true)) return {};
  int status = 0;
  Bytes body = InetRequest({.url = location,
                            .status = &status,
                            .totalTimeoutMs = context.fetchTimeoutMs,
                            .abort = context.abort,
                            .maxAnswerBytes = context.maxDescriptionBytes});
  if (status == 0) return {};
  return Utf8ToAnsi(body);
}

bool IsListed(const ValueList& devices, const std::string& uuid) {
  for (int i = 1; i <= devices.Count(); ++i) {
    if (devices.GetText(i, "uuid") == uuid) return true;
  }
  return false;
}

}  // namespace

std::string UuidFromUsn(std::string_view usn) { return TextBetween(usn, ":", ":"); }

bool DeclaresDlna(const XmlTree& description) {
  return !description.Text("root/device/dlna:X_DLNADOC").empty();
}

std::string BaseUrl(const XmlTree& description, std::string_view location) {
  std::string base = description.Text("root/URLBase");
  if (!base.empty()) return base;
  int slash = Find(location, "/", 10);
  if (slash < 1) return std::string(location);
  return std::string(location.substr(0, static_cast<std::size_t>(slash - 1)));
}

KeyValueTable RendererRecord(const XmlTree& description, std::string_view uuid, std::string_view location) {
  KeyValueTable record;
  record.SetText("uuid", uuid);
  record.SetText("name", description.Text("root/device/friendlyName"));
  record.SetText("url", BaseUrl(description, location));
  record.Set("service", ServiceEntries(description));
  return record;
}

void HandleAnnouncement(std::string_view message, const AnnouncementContext& context) {
  SsdpHeaderTable headers;
  headers.Parse(message);
  const std::string location = headers.Get("location");
  if (location.empty()) return;  // searches, byebyes and the rest

  // Fetched before the uuid is looked at, as every answer of a device has always been: the
  // registry's lock is not held meanwhile, so a slow device never holds up a Refresh.
  XmlTree description;
  description.Load(FetchDescription(location, context));

  const std::string uuid = UuidFromUsn(headers.Get("usn"));
  if (uuid.empty() || !DeclaresDlna(description)) return;
  KeyValueTable record = RendererRecord(description, uuid, location);

  std::unique_lock<std::mutex> order;
  if (context.addOrder) order = std::unique_lock(*context.addOrder);
  int index;
  {
    // The duplicate check and the append under one write lock: one record per uuid, however
    // many threads handle answers of the same device at once.
    auto guard = context.registry.lock.Write();
    if (IsListed(context.registry.devices, uuid)) return;
    context.registry.devices.Append(record);
    index = context.registry.devices.Count();
  }
  if (context.onDeviceAdded && *context.onDeviceAdded) (*context.onDeviceAdded)(index);
}

}  // namespace mm
