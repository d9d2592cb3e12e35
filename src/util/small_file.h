#pragma once
// Small files the program keeps for the user (its settings, where addresses stopped): read
// whole with a size cap, and replaced atomically, so that a crash or a full disk in the middle
// of a write leaves the old file or the new one, never half of each. Instances of the program
// running at once share them: each change is made under a lock on the file as it is at that
// moment, never on what an instance read earlier.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mm {

// The file's bytes; nothing when it is missing, unreadable or larger than `maxBytes`.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

// What reading a small file found, for a caller that must tell "nothing there yet" from
// "something there it cannot read".
struct SmallFileContent {
  enum class State { Read, Missing, TooLarge, Unreadable };
  State state = State::Missing;
  std::string bytes;  // when Read
};
SmallFileContent ReadSmallFileContent(const std::filesystem::path& path, std::size_t maxBytes);

// Reads the file under the lock that changes take (FileLock, shared), so that it is never
// caught between another instance's read and write.
SmallFileContent ReadSharedSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

// From the file as it is now, its new bytes, or nothing to leave it as it is.
using SmallFileChange = std::function<std::optional<std::string>(const SmallFileContent& now)>;

// Creates the folder when it is missing, takes the file's lock (FileLock, exclusive), reads
// the file, and replaces it with what `change` makes of it, all before another instance can
// change it. False when the lock or the write failed.
bool ChangeSharedSmallFile(const std::filesystem::path& path, std::size_t maxBytes, const SmallFileChange& change);

// Writes `bytes` to a temporary file of a name of its own beside `path` and renames it over
// `path`; creates the folder (for the user only) when it is missing. False, with `path` as it
// was, on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Moves a file the program cannot read as its own out of the way, to the first free name of
// "NAME.unreadable", "NAME.unreadable.1" ... "NAME.unreadable.9", so that replacing it loses
// nothing. False when it stays where it is.
bool SetFileAside(const std::filesystem::path& path);

// The lines of a file's bytes, split at each "\n" as bytes (a "\r" before it stays); a final
// line without "\n" counts, an empty text has none.
std::vector<std::string_view> FileLines(std::string_view bytes);

}  // namespace mm
