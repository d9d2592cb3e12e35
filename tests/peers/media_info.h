#pragma once
// What a renderer says it plays: GetMediaInfo on the AVTransport service of its record, the
// CurrentURI of the answer.

#include <string>

#include "cast/av_transport.h"
#include "util/key_value_table.h"
#include "util/xml_tree.h"

namespace mm::test {

// Empty when the record has no AVTransport service or the answer holds no CurrentURI.
inline std::string PlayingAddress(const KeyValueTable& record) {
  const int service = AvTransportEntry(record);
  if (service == 0) return {};
  const std::string entry = "//service[" + std::to_string(service) + "]";
  KeyValueTable arguments;
  arguments.Set("InstanceID", Value(0LL));
  const SoapAnswer answer = InvokeSoapAction(ControlBase(record), record.GetPathText(entry + ".controlURL"),
                                             record.GetPathText(entry + ".serviceType"), "GetMediaInfo",
                                             arguments.ToJson());
  const std::string open = "<CurrentURI>", close = "</CurrentURI>";
  const std::size_t from = answer.body.find(open), to = answer.body.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  return DecodeXmlEntities(answer.body.substr(from + open.size(), to - from - open.size()));
}

}  // namespace mm::test
