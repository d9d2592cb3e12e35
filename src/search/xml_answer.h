#pragma once
// Catalogue sites send their RSS-shaped XML answers in UTF-8 almost always, and the program's
// text is code page 936; taking the UTF-8 bytes as they are would turn every Chinese title into
// garbage. This turns an XML answer into program text according to the encoding it declares.

#include <string>
#include <string_view>

#include "util/text.h"
#include "util/xml_tree.h"

namespace mm {

// The encoding named by the XML declaration at the start of `answer` (after an optional
// byte-order mark and white space), lower-cased; empty when there is none.
std::string DeclaredXmlEncoding(const Bytes& answer);

// What of an answer the tree loads, and in which encoding. UTF-8 (declared, or undeclared and
// well-formed) is loaded as UTF-8, without a byte-order mark and up to its first zero byte,
// where the conversion to program text always ended; its texts are converted as they are read,
// each by its own rules. A GBK-family answer (gbk, gb2312, gb18030, cp936) is program text as it
// is, and so is an undeclared answer that is not UTF-8 or one in any other encoding.
struct XmlAnswerBytes {
  std::string_view bytes;  // a view of the answer
  XmlEncoding encoding;
};
XmlAnswerBytes XmlAnswerForTree(const Bytes& answer);

// The whole answer as program text: a UTF-8 answer (as above) converted to code page 936.
Bytes XmlAnswerToProgramText(const Bytes& answer);

}  // namespace mm
