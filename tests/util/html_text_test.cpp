/*
 * Checks HtmlToPlainText, which turns an HTML synopsis into plain program text. It drops tags,
 * puts block elements and br breaks on lines of their own, resolves character references and folds
 * runs of blanks. Rows are written in UTF-8 for readability and converted by Gbk() on both sides,
 * since the function works on code page 936 text. The last test uses raw two-byte codes to show
 * that characters and markup are never mixed up.
 */
#include "util/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/encoding.h"

namespace mm {
namespace {

struct SynopsisRow {
  const char* name;
  std::string html;      // UTF-8 here; converted to program text as the search stores it
  std::string expected;  // UTF-8 here too
};

// All rows share one EXPECT_EQ, so SCOPED_TRACE is what names the failing row.
void ExpectRows(const std::vector<SynopsisRow>& rows) {
  for (const SynopsisRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HtmlToPlainText(Gbk(row.html)), Gbk(row.expected));
  }
}

// What catalogue sites really put in vod_content, from their editors and scrapers.
TEST(HtmlTextTest, SynopsesAsTheSitesWriteThem) {
  // The rows set the line rules. A closing block or a single br ends a line, two br leave one
  // empty line, and more never add further empty lines. No-break spaces and full-width spaces at
  // the start of a line are trimmed. Pictures leave nothing behind.
  ExpectRows({
      {"one paragraph", "<p>该剧讲述了一个普通家庭的故事。</p>", "该剧讲述了一个普通家庭的故事。"},
      {"two paragraphs, one line each",
       "<p>第一季讲述了主人公的童年。</p><p>第二季讲述了他的青年时代。</p>",
       "第一季讲述了主人公的童年。\n第二季讲述了他的青年时代。"},
      {"indent of no-break spaces and full-width spaces",
       "<p>&nbsp;&nbsp;&nbsp;&nbsp;　　在遥远的未来，人类移居火星。</p>",
       "在遥远的未来，人类移居火星。"},
      {"br between sentences", "影片改编自同名小说。<br>导演首次执导长片。<br/>2023年上映。",
       "影片改编自同名小说。\n导演首次执导长片。\n2023年上映。"},
      {"two br leave one empty line, more leave no more",
       "第一部分<br><br>第二部分<br><br><br><br>第三部分",
       "第一部分\n\n第二部分\n\n第三部分"},
      {"named references", "阿明&amp;阿杰 &lt;新版&gt; &quot;猫与狗&quot; &apos;经典&apos;",
       "阿明&阿杰 <新版> \"猫与狗\" '经典'"},
      {"typographic references", "&ldquo;他说&rdquo;&hellip;&mdash;&middot;&times;&copy;",
       "“他说”…—·×©"},
      {"decimal and hexadecimal references", "&#20320;&#22909;&#x4E16;&#X754C;&#33;",
       "你好世界!"},
      {"span and font styling dropped",
       "<span style=\"color:#ff0000;\"><font face=\"serif\">《星河远航》</font></span>讲述",
       "《星河远航》讲述"},
      {"picture and link never shown, their text is",
       "<img src=\"http://img.example/a.jpg\" alt=\"海报\"><a href=\"http://x.example/\">官网</a>简介",
       "官网简介"},
      {"list items on lines of their own",
       "<ul><li>第1集：开端</li><li>第2集：转折</li></ul>结局", "第1集：开端\n第2集：转折\n结局"},
      {"div blocks and headings", "<div><h3>剧情简介</h3><div>一场意外改变了一切。</div></div>",
       "剧情简介\n一场意外改变了一切。"},
      {"table cells apart, rows on lines",
       "<table><tr><td>导演</td><td>张三</td></tr><tr><td>编剧</td><td>李四</td></tr></table>",
       "导演 张三\n编剧 李四"},
      {"source line breaks inside markup are blanks",
       "<p>这是一个\n  关于\t勇气的\r\n故事。</p>", "这是一个 关于 勇气的 故事。"},
      {"comment, script and style removed",
       "<!-- 采集 --><style>p{color:red}</style><script>alert('<p>x</p>')</script><p>正文</p>",
       "正文"},
      {"Word paste with a namespace tag", "<o:p></o:p><p class=MsoNormal>正文<o:p></o:p></p>",
       "正文"},
      {"attribute holding \">\"", "<p title=\"a>b\">标题</p>", "标题"},
      {"upper-case tags", "<P>第一段</P><DIV>第二段</DIV>第三段<BR>第四段",
       "第一段\n第二段\n第三段\n第四段"},
      {"br after a paragraph leaves an empty line, as on the page", "<p>第一段</p><br>第二段",
       "第一段\n\n第二段"},
  });
}

TEST(HtmlTextTest, PlainTextAndLooseMarkup) {
  // Outside markup, an ampersand or less-than sign that forms no reference or tag stays as
  // written. Some references resolve without their semicolon (&amp, &nbsp and numeric ones), while
  // &copy followed by digits does not. An unended tag or comment drops everything after it.
  ExpectRows({
      {"empty", "", ""},
      {"blanks only", " \t\r\n　", ""},
      {"plain text keeps its line breaks",
       "第一行\r\n第二行\n\n\n第三行  有  空格", "第一行\n第二行\n\n第三行 有 空格"},
      {"less-than that starts no tag", "3 < 5 且 a<>b", "3 < 5 且 a<>b"},
      {"ampersand that names nothing", "AT&T 与 &unknown; & &#; &#x;", "AT&T 与 &unknown; & &#; &#x;"},
      {"references without semicolon", "A&amp B&nbsp;C &#65&#x42 &copy2020", "A& B C AB &copy2020"},
      {"an unended tag is dropped with the rest", "简介<a href=\"http://x", "简介"},
      {"an unended comment is dropped with the rest", "简介<!-- 未完", "简介"},
      {"escaped markup stays text", "&lt;p&gt;不是段落&lt;/p&gt;", "<p>不是段落</p>"},
      {"no-break space between words", "A&nbsp;&nbsp;B", "A B"},
  });
}

TEST(HtmlTextTest, ReferencesOutsideCodePage936AndOddNumbers) {
  // A reference to a character code page 936 lacks becomes one ?. Numbers 128-159 are read as
  // Windows-1252 characters. Soft hyphen, zero-width characters and the byte-order mark are
  // dropped. Numbers too large to hold give ? instead of wrapping.
  ExpectRows({
      {"emoji becomes ?", "好看&#128512;！", "好看?！"},
      {"a CJK extension B character becomes ?", "&#x20000;字", "?字"},
      {"zero, surrogate and beyond Unicode become ?", "&#0;&#xD800;&#1114112;&#99999999999999999999;",
       "????"},
      {"Windows-1252 numbers as browsers read them", "&#150;&#147;引号&#148;&#128;", "–“引号”€"},
      {"invisible characters vanish", "无&shy;形&#8203;字&zwj;符&#xFEFF;", "无形字符"},
      {"Latin letters that code page 936 has", "Pok&eacute;mon &agrave; &uuml;", "Pokémon à ü"},
      {"Greek letters", "&alpha;&beta;&Omega;", "αβΩ"},
  });
}

// Program text: a GBK character whose second byte is ASCII is one character, never markup; a
// lead byte without its trail byte does not hide the markup after it.
TEST(HtmlTextTest, TwoByteCharactersAreNeverTakenApart) {
  const std::string kTrailIsBackslash = "\x9C\x5C";  // a character whose trail byte is "\"
  const std::string kTrailIsBar = "\x96\x7C";        // and one whose trail byte is "|"
  // The trail bytes equal ASCII backslash and bar, yet both must stay with their lead bytes inside
  // the paragraph.
  EXPECT_EQ(HtmlToPlainText("<p>" + kTrailIsBackslash + kTrailIsBar + "</p>"), kTrailIsBackslash + kTrailIsBar);
  // The lone lead byte 0x81 is kept in the output as it stands, and the tag after it is still
  // removed.
  EXPECT_EQ(HtmlToPlainText("\x81<b>x</b>"), "\x81x");
  // The explicit length keeps the zero byte in the string; it does not appear in the output.
  EXPECT_EQ(HtmlToPlainText(std::string("a\0<b>", 5)), "a");
}

}  // namespace
}  // namespace mm
