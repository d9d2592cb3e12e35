/*
 * Tests XmlTree, which loads a document and answers queries by slash-separated paths. A name step
 * must match an element's full name, prefix included, and an "@n" step picks the nth element
 * child, counting from 1. Text, Attribute, ChildCount and Has give empty, zero or false for any
 * path that matches nothing. Each query starts again from the root, so no read depends on an
 * earlier one. Each Load replaces the previous document, and a failed load leaves no document
 * behind.
 */
#include "util/xml_tree.h"

#include <gtest/gtest.h>

#include "support/nested_text.h"
#include "util/bounded_xml.h"
#include "util/encoding.h"

namespace mm {
namespace {

// A single load covers named and numeric references, a prefixed element, CDATA, mixed content and
// an empty element that has attributes.
const std::string kDescription =
    "<?xml version=\"1.0\"?>\n"
    "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">\n"
    "  <device>\n"
    "    <friendlyName>Living &amp; Room &#20013;&#x6587; &lt;TV&gt;</friendlyName>\n"
    "    <serviceList><service><serviceType>urn:a</serviceType></service>"
    "<service><serviceType>urn:b</serviceType><controlURL>/ctl</controlURL></service></serviceList>\n"
    "    <dlna:X_DLNADOC>DMR-1.51</dlna:X_DLNADOC>\n"
    "    <note><![CDATA[a &amp; <b>]]></note>\n"
    "    <mixed>one<i>two</i><![CDATA[three]]></mixed>\n"
    "  </device>\n"
    "  <list page=\"1\" recordcount=\"35\" title=\"&quot;x&quot; &#x1F600;\"/>\n"
    "</root>";

TEST(XmlTree, PathsTextsAndAttributes) {
  XmlTree tree;
  ASSERT_TRUE(tree.Load(kDescription));
  // Expected texts pass through Gbk because a default load gives code page 936; "X_DLNADOC"
  // without its "dlna:" prefix matches nothing.
  const std::pair<const char*, std::string> texts[] = {
      {"root/device/friendlyName", "Living & Room 中文 <TV>"},
      {"root/@1/@1", "Living & Room 中文 <TV>"},
      {"root/device/dlna:X_DLNADOC", "DMR-1.51"},
      {"root/device/X_DLNADOC", ""},
      {"root/device/serviceList/@2/controlURL", "/ctl"},
      {"root/device/serviceList/@3", ""},
      {"root/device/note", "a &amp; <b>"},
      {"root/device/mixed", "onetwothree"},
      {"other/device", ""},
      {"root/@0", ""},
      {"root/@x", ""},
      {"", ""},
  };
  for (const auto& [path, text] : texts) {
    SCOPED_TRACE(path);
    EXPECT_EQ(tree.Text(path), Gbk(text));
  }
  EXPECT_EQ(tree.Attribute("root/@2", "recordcount"), "35");
  EXPECT_EQ(tree.Attribute("root/@2", "missing"), "");
  // The reference that has no code page 936 form comes out as a single '?'.
  EXPECT_EQ(tree.Attribute("root/@2", "title"), "\"x\" ?");
  EXPECT_EQ(tree.ChildCount("root/device/serviceList"), 2);
  EXPECT_EQ(tree.ChildCount("root/nothing"), 0);
  // An empty element is there all the same; a missing one, or one of a wrong root, is not.
  EXPECT_TRUE(tree.Has("root/list"));
  // Positions count from 1, so a list of two children has @1 and @2 but no @3.
  EXPECT_TRUE(tree.Has("root/device/serviceList/@1"));
  EXPECT_FALSE(tree.Has("root/device/serviceList/@3"));
  EXPECT_FALSE(tree.Has("root/nothing"));
  EXPECT_FALSE(tree.Has("other/device"));
  EXPECT_EQ(tree.RootName(), "root");
}

TEST(XmlTree, PositionalStepsInAnyOrder) {
  XmlTree tree;
  // The comment and the text "t" between the <x> elements are not counted, so @2 is the second
  // <x>.
  ASSERT_TRUE(tree.Load("<r><a><x>1</x><!--c--><x>2</x>t<x>3</x></a><b><y>4</y><y>5</y></b></r>"));
  // Forward, backward, repeated, across parents and back, past the end: every read stands alone.
  const std::pair<const char*, const char*> reads[] = {
      {"r/@1/@1", "1"}, {"r/@1/@2", "2"}, {"r/@1/@3", "3"}, {"r/@1/@2", "2"}, {"r/@1/@1", "1"},
      {"r/@1/@3", "3"}, {"r/@1/@3", "3"}, {"r/@2/@2", "5"}, {"r/@1/@2", "2"}, {"r/@2/@1", "4"},
      {"r/@1/@4", ""},  {"r/@1/@3", "3"}, {"r/@3", ""},     {"r/@2", "45"},
  };
  for (const auto& [path, text] : reads) EXPECT_EQ(tree.Text(path), text) << path;
  // The second load replaces the first, so the old third <x> is gone.
  ASSERT_TRUE(tree.Load("<r><a><x>9</x></a></r>"));
  EXPECT_EQ(tree.Text("r/@1/@1"), "9");
  EXPECT_EQ(tree.Text("r/@1/@2"), "");
}

TEST(XmlTree, BytesStayAsTheyAre) {
  XmlTree tree;
  const std::string gbkName = Gbk("国语");
  // The declared gbk encoding causes no conversion; the bytes come back unchanged.
  ASSERT_TRUE(tree.Load("<?xml version=\"1.0\" encoding=\"gbk\"?><rss><n>" + gbkName + "</n></rss>"));
  EXPECT_EQ(tree.Text("rss/n"), gbkName);
}

// A document loaded as UTF-8 gives its texts in UTF-8, character references included, so the
// reader can convert each text by its own rules; loaded as program text, the same references
// come out in code page 936.
TEST(XmlTree, CharacterReferencesComeOutInTheDocumentsEncoding) {
  // Each reference is encoded in the load's encoding. CDATA bytes pass through untouched either
  // way.
  const std::string doc = "<r t=\"&#xD55C;&#0;\">&#x4E2D;&#xD55C;&#xD800;<![CDATA[\xED\x95\x9C]]></r>";
  XmlTree tree;
  ASSERT_TRUE(tree.Load(doc, XmlEncoding::kUtf8));
  EXPECT_EQ(tree.Text("r"), "中한\xEF\xBF\xBD한");
  EXPECT_EQ(tree.Attribute("r", "t"), "한\xEF\xBF\xBD");
  ASSERT_TRUE(tree.Load(doc));
  // In a default load, each reference with no code page 936 form becomes a '?'.
  EXPECT_EQ(tree.Text("r"), Gbk("中") + "??\xED\x95\x9C");
  EXPECT_EQ(tree.Attribute("r", "t"), "??");
}

TEST(XmlTree, BadDocumentsLoadFalseAndReadEmpty) {
  // These cases check only that nothing crashes; the load results are not asserted.
  const std::string cases[] = {
      "",
      "not xml",
      "<a><b></a>",
      "<a>",
      std::string("\0\0\0", 3),
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;&b;</r>",
      std::string(200000, '<'),
  };
  for (const std::string& bytes : cases) {
    XmlTree tree;
    tree.Load(bytes);
    tree.Text("r");
    tree.Attribute("a/b", "c");
  }
  XmlTree tree;
  ASSERT_TRUE(tree.Load("<r><x>1</x></r>"));
  // The failed load also drops the document that loaded before it.
  EXPECT_FALSE(tree.Load("<broken"));
  EXPECT_EQ(tree.Text("r/x"), "") << "a failed load leaves nothing of the old document";
  // A document-type entity is never expanded.
  ASSERT_TRUE(tree.Load("<!DOCTYPE r [<!ENTITY a \"boom\">]><r>&a;</r>"));
  // The entity reference stays in the text as it was written.
  EXPECT_EQ(tree.Text("r"), "&a;");
}

// A document nested deeper than kMaxXmlDepth elements is none: it loads false and reads
// empty, as a broken one does; one at the limit reads as usual.
TEST(XmlTree, DocumentsNestedPastTheLimitAreNone) {
  using test::Nested;
  // The deep nesting sits three levels below the root, inside <name>, so the whole answer fails to
  // load.
  const std::string video = "<video><a/><b/><c/><name>" + Nested(100000) + "</name></video>";
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    const char* path;
    std::string text;
  };
  const Case cases[] = {
      {"at the limit", Nested(kMaxXmlDepth), true, "a/a/a", "x"},
      {"one past it", Nested(kMaxXmlDepth + 1), false, "a/a/a", ""},
      {"a catalogue answer nested 100000 deep in a name",
       "<rss><list recordcount=\"1\">" + video + "</list></rss>", false, "rss/@1/@1/@4", ""},
      {"deep in comments and texts only", "<r>" + std::string(100000, '(') + "<!--" + Nested(10) + "--></r>",
       true, "r", std::string(100000, '(')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlTree tree;
    EXPECT_EQ(tree.Load(c.bytes), c.loads);
    EXPECT_EQ(tree.Text(c.path), c.text);
    // On a tree that did not load, these calls only have to return without crashing; their values
    // are not checked.
    tree.ChildCount(c.path);
    tree.Attribute(c.path, "recordcount");
    tree.RootName();
  }
}

}  // namespace
}  // namespace mm
