#pragma once
// Playing a stream on this computer: a small playlist file (.m3u) naming the stream, which the
// system opens with the computer's own media player. Browsers, the desktop's handler of web
// addresses, save a playlist address rather than play it; every player reads an .m3u file.
// The files live in the temporary folder and go when the program ends.

#include <filesystem>
#include <optional>
#include <string>

namespace mm {

// Writes a playlist of one entry, `address` titled `title` (both program text), in UTF-8;
// nothing when the file cannot be written.
std::optional<std::filesystem::path> WriteLocalPlaylist(const std::string& title, const std::string& address);

// Removes every playlist this run wrote. At exit.
void RemoveLocalPlaylists();

}  // namespace mm
