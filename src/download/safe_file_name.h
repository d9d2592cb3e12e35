#pragma once
// File names that both systems accept for a download's name: no characters that Windows or
// Linux forbid or give a meaning, no trailing dot or blank (Windows drops them, and the name
// then names another file), none of the device names Windows reserves (CON, NUL, COM1, ...,
// with any extension), and short enough that the numbered form and the extensions still fit
// the 255 units both systems allow. Names are UTF-8 here; paths are made from them as UTF-8
// (UTF-16 on Windows), never through the ANSI code page.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mm::download {

inline constexpr std::size_t kMaxNameBytes = 180;

// `utf8` made safe: forbidden characters become "_", the end is trimmed of dots and blanks, a
// reserved device name gets a "_" in front, and the whole is cut to `maxBytes` at a character
// boundary. An empty result becomes "download".
std::string SafeFileName(std::string_view utf8, std::size_t maxBytes = kMaxNameBytes);

// The path of a UTF-8 name, and the UTF-8 of a path, on both systems.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8OfPath(const std::filesystem::path& path);

// "<base><extension>" in `folder`, or the first of "<base> (2)<extension>", "<base> (3)..." that
// `taken` says is free; the number's room is cut from the base, so the name stays within
// kMaxNameBytes before the extension.
using PathTaken = std::function<bool(const std::filesystem::path&)>;
std::filesystem::path FreeFilePath(const std::filesystem::path& folder, const std::string& base,
                                   const std::string& extension, const PathTaken& taken);

}  // namespace mm::download
