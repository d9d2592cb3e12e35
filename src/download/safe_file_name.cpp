#include "download/safe_file_name.h"

#include <array>

#include "util/encoding.h"
#include "util/text.h"

namespace mm::download {

namespace {

bool Forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Windows opens the device for these, whatever the extension ("nul.ts" is NUL).
bool ReservedDeviceName(std::string_view name) {
  static const std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  const std::string stem = AsciiLower(name.substr(0, name.find('.')));
  std::string_view trimmed = stem;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  for (std::string_view device : plain) {
    if (trimmed == device) return true;
  }
  return trimmed.size() == 4 && (trimmed.substr(0, 3) == "com" || trimmed.substr(0, 3) == "lpt") &&
         trimmed[3] >= '1' && trimmed[3] <= '9';
}

void TrimEnd(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// Cuts `name` to at most `maxBytes` without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
}

}  // namespace

std::string SafeFileName(std::string_view utf8, std::size_t maxBytes) {
  // Ill-formed UTF-8 would make a name Windows cannot hold: AnsiToUtf8 of the program text is
  // always well-formed, and anything else goes through the same repair.
  std::string name;
  if (!IsValidUtf8(utf8)) {
    name = AnsiToUtf8(Utf8ToAnsi(utf8));
  } else {
    name = std::string(utf8);
  }
  for (char& c : name) {
    if (Forbidden(static_cast<unsigned char>(c))) c = '_';
  }
  std::size_t start = name.find_first_not_of(' ');
  name.erase(0, start == std::string::npos ? name.size() : start);
  // A new string rather than insert(0, ...): GCC 12 at -O3 sees an overlap in the insert.
  if (ReservedDeviceName(name)) name = "_" + name;
  CutAtCharacter(name, maxBytes);
  TrimEnd(name);
  return name.empty() ? "download" : name;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  std::u8string text(utf8.size(), u8'\0');
  for (std::size_t i = 0; i < utf8.size(); ++i) text[i] = static_cast<char8_t>(utf8[i]);
  return std::filesystem::path(text);
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path FreeFilePath(const std::filesystem::path& folder, const std::string& base,
                                   const std::string& extension, const PathTaken& taken) {
  std::filesystem::path candidate = folder / PathFromUtf8(base + extension);
  for (int number = 2; taken(candidate) && number < 10000; ++number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    std::string cut = base;
    CutAtCharacter(cut, kMaxNameBytes > suffix.size() ? kMaxNameBytes - suffix.size() : 0);
    TrimEnd(cut);
    candidate = folder / PathFromUtf8(cut + suffix + extension);
  }
  return candidate;
}

}  // namespace mm::download
