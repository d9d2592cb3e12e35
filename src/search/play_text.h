#pragma once
// A title's play text as the catalogue sites send it, in UTF-8, turned into program text.

#include <string>
#include <string_view>

namespace mm {

// Play groups are joined by "$$$", episodes by "#" (or line breaks), and each episode is a label,
// "$" and an address. A character code page 936 lacks becomes "?" in a label, as in every other
// text; in an address (what follows a "$" up to the next "#", line break or "$$$") it becomes the
// percent-encoding of its UTF-8 bytes, so that the address still names the same file when it is
// played, copied or cast. Like Utf8ToAnsi, the conversion ends at the first zero byte.
std::string PlayTextToAnsi(std::string_view utf8);

}  // namespace mm
