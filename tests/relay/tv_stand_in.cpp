/*
 * Stands in for a TV on the relay's far end. WatchOnTv may send a HEAD first and stops there when
 * the Content-Type contains "mpegurl". Otherwise it sends a GET, records the status, header lines
 * and body, reads at a set average pace, and checks the sync bytes with KeepsSync. Header looks up
 * a name in the lines that either request recorded.
 */
#include "relay/tv_stand_in.h"

#include <chrono>
#include <thread>

#include "http/curl_transfer.h"
#include "util/text.h"

namespace mm::test {

// Matches the text before the first colon case-insensitively and trims leading spaces from the
// value. A missing header and an empty value both give "".
std::string TvWatch::Header(const std::string& name, bool head) const {
  for (const std::string& line : head ? headLines : lines) {
    std::size_t colon = line.find(':');
    if (colon != std::string::npos && AsciiLower(line.substr(0, colon)) == AsciiLower(name)) {
      std::size_t start = line.find_first_not_of(' ', colon + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return {};
}

bool KeepsSync(const std::string& stream) {
  // Checks offsets 0, 188, 376 and so on. An empty stream passes, and a short final packet only
  // needs its first byte to be 0x47.
  for (std::size_t i = 0; i < stream.size(); i += 188) {
    if (static_cast<unsigned char>(stream[i]) != 0x47) return false;
  }
  return true;
}

TvWatch WatchOnTv(const std::string& url, const TvOptions& options) {
  TvWatch watch;
  TransferRequest request;
  request.url = url;
  request.userAgent = "TvStandIn/1.0 DLNADOC/1.50";
  request.headerLines = {"getcontentFeatures.dlna.org: 1"};
  for (const std::string& line : options.requestLines) request.headerLines.push_back(line);
  request.connectTimeoutMs = 5000;
  request.totalTimeoutMs = 120000;
  if (!options.skipHead) {
    request.verb = "HEAD";
    TransferResult head = RunTransfer(request);
    watch.headStatus = head.status;
    watch.headLines = head.headerLines;
    // The refusal depends on the type alone; the HEAD status is not looked at.
    if (AsciiLower(watch.Header("Content-Type", true)).find("mpegurl") != std::string::npos) {
      watch.refusedType = true;
      return watch;
    }
  }
  request.verb = "GET";
  auto start = std::chrono::steady_clock::now();
  request.onHead = [&](int status, const std::vector<std::string>& lines) {
    watch.status = status;
    watch.lines = lines;
    return true;
  };
  request.onBody = [&](std::string_view piece) {
    watch.body.append(piece);
    if (options.onPiece && !options.onPiece(watch.body.size())) return false;
    if (options.stopAfter && watch.body.size() >= options.stopAfter) return false;
    // Playback pace: no faster than bytesPerSecond on average.
    auto due = start + std::chrono::duration<double>(static_cast<double>(watch.body.size()) / options.bytesPerSecond);
    std::this_thread::sleep_until(std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due));
    return true;
  };
  TransferResult result = RunTransfer(request);
  watch.answered = result.answered;
  // The transfer's own status is used only when onHead never set one.
  if (result.answered && watch.status == 0) watch.status = result.status;
  // Sync is checked only on a 2xx answer, since an error body is not a stream.
  if (options.transportStream && watch.status / 100 == 2) watch.syncLost = !KeepsSync(watch.body);
  return watch;
}

}  // namespace mm::test
