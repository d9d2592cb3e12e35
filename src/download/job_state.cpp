/*
 * Turns a JobRecord into the text of its state file and back. JobText writes a header line, then
 * one "key value" line per field in a fixed order: numbers in decimal, booleans as 0 or 1, sets as
 * runs, text escaped onto one line, and one line per key address. ParseJobText reads lines through
 * a table of setters, so order does not matter and a repeated key replaces the earlier value,
 * except key lines, which accumulate.
 */
#include "download/job_state.h"

#include <charconv>
#include <functional>
#include <map>

#include "download/safe_file_name.h"
#include "util/small_file.h"

namespace mm::download {

namespace {

// Values are one line each: control bytes and "%" are written as "%XX".
std::string Escape(std::string_view value) {
  // Upper-case digits only, which is what HexValue accepts back. Example: a newline (0x0A) becomes
  // "%0A" and "%" becomes "%25", so a literal percent is never read back as an escape.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (c < 0x20 || c == '%' || c == 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A "%" counts as an escape only when two upper-case hex digits follow; otherwise it is kept
    // as it is.
    if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Text that is empty, starts with no digit or is too large for 64 bits leaves value at 0, and
// reading stops at the first non-digit, so a damaged number reads as 0 or its leading digits.
std::uint64_t Number(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A set of numbers as runs: "0-9,12,15-20".
std::string RunsText(const std::set<std::uint64_t>& numbers) {
  std::string out;
  // Each pass takes one run, extending last while the next number is one more. Example:
  // {0,1,2,5,7,8} gives "0-2", then ",5", then ",7-8".
  for (auto it = numbers.begin(); it != numbers.end();) {
    std::uint64_t first = *it, last = *it;
    while (++it != numbers.end() && *it == last + 1) ++last;
    if (!out.empty()) out += ',';
    out += std::to_string(first);
    if (last != first) out += '-' + std::to_string(last);
  }
  return out;
}

// Bounded by `limit` numbers, so a damaged file cannot ask for more than the playlist may hold.
std::set<std::uint64_t> ParseRuns(std::string_view text, std::uint64_t limit) {
  std::set<std::uint64_t> numbers;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view run = text.substr(0, comma);
    const std::size_t dash = run.find('-');
    const std::uint64_t first = Number(run.substr(0, dash));
    const std::uint64_t last = dash == std::string_view::npos ? first : Number(run.substr(dash + 1));
    // Example: with limit 100000, "3-5,99999-100003" inserts 3, 4, 5 and 99999 only; a reversed
    // run such as "9-4" inserts nothing, and a missing number reads as 0.
    for (std::uint64_t n = first; n <= last && n < limit; ++n) numbers.insert(n);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return numbers;
}

// Caps aside and pieces when read back, and failedSegment is taken modulo it.
constexpr std::uint64_t kMaxUnits = 100000;  // segments, or pieces of a file

}  // namespace

std::uint64_t JobRecord::DoneUnits() const {
  // For HLS a unit is a segment, in the output or aside: written 5 and aside {7,8} give 7.
  // Otherwise it is a byte.
  if (kind == JobKind::Hls) return written + aside.size();
  return bytesDone;
}

std::filesystem::path JobRecord::PartPath() const {
  std::filesystem::path part = output;
  part += ".part";
  return part;
}

std::filesystem::path JobFile(const std::filesystem::path& stateFolder, std::uint64_t id) {
  return stateFolder / (std::to_string(id) + ".job");
}

std::filesystem::path SideFolder(const std::filesystem::path& stateFolder, std::uint64_t id) {
  return stateFolder / (std::to_string(id) + ".segments");
}

std::string JobText(const JobRecord& r) {
  std::string text = "mumian-download 1\n";
  auto put = [&](std::string_view key, std::string_view value) {
    text.append(key).append(" ").append(Escape(value)).append("\n");
  };
  auto num = [&](std::string_view key, std::uint64_t value) { put(key, std::to_string(value)); };
  num("id", r.id);
  put("name", r.name);
  put("url", r.url);
  put("folder", Utf8OfPath(r.folder));
  put("output", Utf8OfPath(r.output));
  num("local", r.localNetworkAllowed);
  num("state", static_cast<std::uint64_t>(r.state));
  num("failure", static_cast<std::uint64_t>(r.failure));
  num("segment", static_cast<std::uint64_t>(r.failedSegment));
  num("status", static_cast<std::uint64_t>(r.httpStatus));
  put("failedFolder", Utf8OfPath(r.failedFolder));
  num("restarted", r.restarted);
  num("kind", static_cast<std::uint64_t>(r.kind));
  put("media", r.mediaUrl);
  num("fingerprint", r.fingerprint);
  for (const std::string& key : r.keys) put("key", key);
  num("written", r.written);
  put("aside", RunsText(r.aside));
  num("ranges", r.ranges);
  num("pieceBytes", r.pieceBytes);
  put("pieces", RunsText(r.pieces));
  num("totalUnits", r.totalUnits);
  num("outputBytes", r.outputBytes);
  num("bytesDone", r.bytesDone);
  num("bytesTotal", r.bytesTotal);
  return text;
}

namespace {

template <typename Enum>
Enum EnumOf(std::uint64_t value, Enum last) {
  // A value past the last enumerator becomes the value-initialised enumerator (numeric 0).
  return value <= static_cast<std::uint64_t>(last) ? static_cast<Enum>(value) : Enum{};
}

void ReadField(JobRecord& r, std::string_view key, const std::string& v) {
  // Built once, on first use. Keys not in the table are ignored, so unknown lines are skipped
  // rather than rejected. Status is taken modulo 1000, so 1404 reads as 404.
  static const std::map<std::string_view, std::function<void(JobRecord&, const std::string&)>> fields = {
      {"id", [](JobRecord& r, const std::string& v) { r.id = Number(v); }},
      {"name", [](JobRecord& r, const std::string& v) { r.name = v; }},
      {"url", [](JobRecord& r, const std::string& v) { r.url = v; }},
      {"folder", [](JobRecord& r, const std::string& v) { r.folder = PathFromUtf8(v); }},
      {"output", [](JobRecord& r, const std::string& v) { r.output = PathFromUtf8(v); }},
      {"local", [](JobRecord& r, const std::string& v) { r.localNetworkAllowed = Number(v) != 0; }},
      {"state", [](JobRecord& r, const std::string& v) { r.state = EnumOf(Number(v), DownloadState::Failed); }},
      {"failure",
       [](JobRecord& r, const std::string& v) { r.failure = EnumOf(Number(v), DownloadFailure::Cancelled); }},
      {"segment", [](JobRecord& r, const std::string& v) { r.failedSegment = static_cast<int>(Number(v) % kMaxUnits); }},
      {"status", [](JobRecord& r, const std::string& v) { r.httpStatus = static_cast<int>(Number(v) % 1000); }},
      {"failedFolder", [](JobRecord& r, const std::string& v) { r.failedFolder = PathFromUtf8(v); }},
      {"restarted", [](JobRecord& r, const std::string& v) { r.restarted = Number(v) != 0; }},
      {"kind", [](JobRecord& r, const std::string& v) { r.kind = EnumOf(Number(v), JobKind::File); }},
      {"media", [](JobRecord& r, const std::string& v) { r.mediaUrl = v; }},
      {"fingerprint", [](JobRecord& r, const std::string& v) { r.fingerprint = Number(v); }},
      {"key", [](JobRecord& r, const std::string& v) { r.keys.push_back(v); }},
      {"written", [](JobRecord& r, const std::string& v) { r.written = Number(v); }},
      {"aside", [](JobRecord& r, const std::string& v) { r.aside = ParseRuns(v, kMaxUnits); }},
      {"ranges", [](JobRecord& r, const std::string& v) { r.ranges = Number(v) != 0; }},
      {"pieceBytes", [](JobRecord& r, const std::string& v) { r.pieceBytes = Number(v); }},
      {"pieces", [](JobRecord& r, const std::string& v) { r.pieces = ParseRuns(v, kMaxUnits); }},
      {"totalUnits", [](JobRecord& r, const std::string& v) { r.totalUnits = Number(v); }},
      {"outputBytes", [](JobRecord& r, const std::string& v) { r.outputBytes = Number(v); }},
      {"bytesDone", [](JobRecord& r, const std::string& v) { r.bytesDone = Number(v); }},
      {"bytesTotal", [](JobRecord& r, const std::string& v) { r.bytesTotal = Number(v); }},
  };
  if (auto field = fields.find(key); field != fields.end()) field->second(r, v);
}

}  // namespace

std::optional<JobRecord> ParseJobText(std::string_view text) {
  const std::vector<std::string_view> lines = FileLines(text);
  if (lines.empty() || lines.front() != "mumian-download 1") return std::nullopt;
  JobRecord record;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Only the first blank separates key from value, so a value may hold blanks; a line with none
    // is skipped.
    const std::size_t blank = lines[i].find(' ');
    if (blank == std::string_view::npos) continue;
    ReadField(record, lines[i].substr(0, blank), Unescape(lines[i].substr(blank + 1)));
  }
  // A record needs a non-zero id and a url; any other field left out keeps its default.
  if (record.id == 0 || record.url.empty()) return std::nullopt;
  return record;
}

}  // namespace mm::download
