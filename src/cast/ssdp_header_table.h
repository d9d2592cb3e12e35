#pragma once
// The header lines of one SSDP message (HTTP over UDP): names in upper case, values trimmed.
// A line without ":" (the request or status line) is skipped; a later line of the same name
// replaces an earlier one. Names are not trimmed, so "LOCATION :" is stored as "LOCATION ".

#include <string>
#include <string_view>

#include "util/key_value_table.h"

namespace mm {

class SsdpHeaderTable {
 public:
  void Parse(std::string_view message);
  // The value under `name`, compared without regard to ASCII letter case; empty when missing.
  std::string Get(std::string_view name) const;

 private:
  KeyValueTable table_;
};

}  // namespace mm
