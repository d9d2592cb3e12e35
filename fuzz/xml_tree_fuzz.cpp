// XmlTree: an XML answer or a device description, read by the paths the search and the
// description reader use and by one path from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "util/xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string path = input.ConsumeRandomLengthString(64);
  const std::string name = input.ConsumeRandomLengthString(16);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  mm::XmlTree tree;
  tree.Load(bytes);
  const std::string paths[] = {path, "rss/@1", "rss/@1/@1/@4", "rss/@1/@2/@14/@1", "root/device/friendlyName",
                               "root/device/serviceList/@1/controlURL"};
  for (const std::string& p : paths) {
    tree.Text(p);
    tree.Attribute(p, name);
    tree.Attribute(p, "recordcount");
    tree.ChildCount(p);
  }
  tree.RootName();
  mm::DecodeXmlEntities(bytes);
  return 0;
}
