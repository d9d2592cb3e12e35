#pragma once
// A catalogue site's synopsis as the text a reader sees. Sites write vod_content as a fragment
// of their web page ("<p>...</p>", "<br>", "&nbsp;", "&amp;"); the window shows it as plain
// text, never as markup, so nothing a synopsis names (a picture, a link, a style) is ever
// loaded.

#include <string>
#include <string_view>

namespace mm {

// Program text (code page 936) in, program text out:
// - tags are removed; the contents of script and style elements go with them, and so do
//   comments;
// - character references are decoded: the named ones of HTML 4 (with "&apos;"), decimal and
//   hexadecimal ones; a character that code page 936 lacks becomes "?", as in every other
//   conversion of the program; a reference that names nothing stays as written;
// - <br> gives a line break, and so does the start or end of a block (p, div, li, tr, h1, ...);
//   at most one empty line stands between two paragraphs;
// - runs of white space become one blank; a line loses its blanks (full-width ones too) at
//   both ends, and the whole text its empty lines at both ends.
// Text without any tag is plain text already: its own line breaks stay line breaks.
// Lines are separated by "\n".
std::string HtmlToPlainText(std::string_view html);

}  // namespace mm
