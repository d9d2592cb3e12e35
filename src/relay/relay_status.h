#pragma once
// Why a relayed cast could not start or ended early, and the text the cast shows for it.

#include <string>

#include "hls/hls_failure.h"

namespace mm::relay {

// The relay speaks of the shared HLS failures under its own name.
using RelayFailure = hls::HlsFailure;

// Program text (code page 936); empty for None.
std::string StatusText(RelayFailure failure);
// The same reason for a stream that had already started: an interruption ("中转中断：…"), not
// a cast that failed.
std::string StreamStatusText(RelayFailure failure);

}  // namespace mm::relay
