#pragma once
// Small files the program keeps for the user (its settings, where addresses stopped): read
// whole with a size cap, and replaced atomically, so that a crash or a full disk in the middle
// of a write leaves the old file or the new one, never half of each.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mm {

// The file's bytes; nothing when it is missing, unreadable or larger than `maxBytes`.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`; creates the
// folder (for the user only) when it is missing. False, with `path` as it was, on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mm
