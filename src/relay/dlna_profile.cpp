/*
 * Builds the DLNA strings the relay offers: the transport-stream MIME type picked from a
 * renderer's sink list, contentFeatures, protocolInfo, and the npt ranges of TimeSeekRange headers
 * read in and written out.
 */
#include "relay/dlna_profile.h"

#include <charconv>

#include "util/text.h"

namespace mm::relay {

namespace {

// Whether the sink list names `mime` for http-get (or for any protocol).
bool SinkNames(std::string_view sink, std::string_view mime) {
  for (const std::string& entry : Split(sink, ",")) {
    std::vector<std::string> fields = Split(Trim(entry), ":");
    // An entry such as " http-get:*:video/mp2t:* " is trimmed and split on colons. Its third field
    // is lowercased before the compare, so "VIDEO/MP2T" matches as well.
    if (fields.size() >= 3 && (fields[0] == "http-get" || fields[0] == "*") && AsciiLower(fields[2]) == mime) return true;
  }
  return false;
}

bool ReadNumber(std::string_view text, double& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number, so "12x" or an empty part fails.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string TransportStreamMime(std::string_view sinkProtocolInfo) {
  // The types are tried in this order, so a sink naming both video/mpeg and video/mp2t gets
  // video/mpeg.
  for (std::string_view mime : {"video/mpeg", "video/mp2t", "video/vnd.dlna.mpeg-tts"}) {
    if (SinkNames(sinkProtocolInfo, mime)) return std::string(mime);
  }
  return "video/mpeg";
}

std::string ContentFeatures(bool timeSeek, bool byteSeek) {
  // For example, timeSeek true and byteSeek false give DLNA.ORG_OP=10.
  std::string op = std::string(timeSeek ? "1" : "0") + (byteSeek ? "1" : "0");
  return "DLNA.ORG_OP=" + op + ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
}

std::string ProtocolInfo(std::string_view mime, std::string_view contentFeatures) {
  return "http-get:*:" + std::string(mime) + ":" + std::string(contentFeatures);
}

bool ParseTimeSeek(std::string_view header, double& startSeconds) {
  std::string_view text = header;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!StartsWith(text, "npt=", true)) return false;
  text.remove_prefix(4);
  std::string_view start = text.substr(0, text.find('-'));
  // [[h:]m:]s[.fraction]
  double seconds = 0;
  for (const std::string& part : Split(start, ":")) {
    double value = 0;
    if (!ReadNumber(part, value) || value < 0) return false;
    // Each part multiplies the total so far by 60 before adding: "0:01:02.5" gives 0, then 1, then
    // 62.5 seconds.
    seconds = seconds * 60 + value;
  }
  // An empty start, as in "npt=-30", is refused.
  if (start.empty()) return false;
  startSeconds = seconds;
  return true;
}

std::string TimeSeekAnswer(double start, double end, double duration) {
  // to_chars, not printf: the desktop's locale may write a decimal comma.
  auto fixed = [](double value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    // A value that does not fit in 32 characters comes out as 0.000. For example, (62.5, 120,
    // 120.5) gives "npt=62.500-120.000/120.500".
    return ec == std::errc() ? std::string(text, end) : std::string("0.000");
  };
  return "npt=" + fixed(start) + "-" + fixed(end) + "/" + fixed(duration);
}

}  // namespace mm::relay
