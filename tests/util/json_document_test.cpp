/*
 * Checks JsonDocument, which holds a JSON value in a script engine (Engine() reaches it) and reads
 * and changes it through paths such as da.page.recordcount, data[0]['vod_name'] or list.length.
 * Texts go in and come out as code page 936. Expected results are what a JavaScript engine gives:
 * JavaScript number text, arrays joined by commas, objects as [object Object], index-like names
 * first, and infinities as null in JSON. A backslash in a string is kept as U+2400 and written
 * back escaped, so the JSON text parses to the same value. Deep nesting, huge indexes and hostile
 * texts must be refused or survived without a crash.
 */
#include "util/json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "util/encoding.h"

namespace mm {
namespace {

// Integers print without a fraction and negative zero prints as 0. Exponent form is used from 1e21
// up and below 1e-6, as JavaScript's number-to-string conversion does. The 0.1 + 0.2 row shows the
// shortest text that reads back as the same double.
TEST(JsonNumberText, WrittenAsJavaScriptWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {2.50, "2.5"},      {1e21, "1e+21"},      {1e-7, "1e-7"},  {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"},       {-0.0, "0"},          {123456789012345680000.0, "123456789012345680000"},
      {0.000001, "0.000001"}, {1.5e-10, "1.5e-10"}, {-42.25, "-42.25"}, {1e300, "1e+300"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(JavaScriptNumberText(value), text);
  }
}

TEST(JsonDocument, GetTextRules) {
  JsonDocument doc;
  // The document has a member named da only to show that paths start at the root named da. Both
  // "da" and "da.page.recordcount" reach the root, never that member.
  ASSERT_TRUE(doc.Parse(Gbk(R"({"total":5,"s":"5","f":2.50,"t":true,"n":null,"arr":[1,[2,3]],)"
                            R"("holes":[1,null,"x"],"o":{},"e":1e21,"tiny":1e-7,"sum":0.30000000000000004,)"
                            R"("page":{"recordcount":"35","pagecount":2},)"
                            R"("data":[{"vod_name":"名字","vod_id":1}],"da":"member da"})")));
  // GetText renders values the way JavaScript's String() does. Null and missing values give empty
  // text. Arrays join their elements with commas at every depth and show null elements as empty.
  // Objects give [object Object]. Numeric indexes given as text or in brackets work like member
  // names.
  const std::pair<const char*, std::string> cases[] = {
      {"total", "5"},
      {"s", "5"},
      {"f", "2.5"},
      {"t", "true"},
      {"n", ""},
      {"arr", "1,2,3"},
      {"holes", "1,,x"},
      {"o", "[object Object]"},
      {"e", "1e+21"},
      {"tiny", "1e-7"},
      {"sum", "0.30000000000000004"},
      {"missing", ""},
      {"missing.deeper", ""},
      {"page.recordcount", "35"},
      {"da.page.recordcount", "35"},
      {"['page']['pagecount']", "2"},
      {"da['page'].pagecount", "2"},
      {"data[0]['vod_name']", "名字"},
      {"data[0].vod_id", "1"},
      {"data[1]['vod_name']", ""},
      {"data[x]", ""},
      {"", "[object Object]"},
      {"da", "[object Object]"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    // Expected texts go through Gbk() as well, since GetText returns program text.
    EXPECT_EQ(doc.GetText(path), Gbk(text));
  }
  // With the second argument true, GetText returns JSON instead; null then gives "null", while a
  // missing member still gives empty text.
  EXPECT_EQ(doc.GetText("arr", true), "[1,[2,3]]");
  EXPECT_EQ(doc.GetText("n", true), "null");
  EXPECT_EQ(doc.GetText("missing", true), "");
}

TEST(JsonDocument, ParseResults) {
  // Parse accepts any JSON value except a bare null, so empty text, single quotes, trailing text
  // and a script call all fail.
  const std::pair<std::string, bool> cases[] = {
      {"null", false},      {"{}", true},          {"", false},           {"[1,2]", true},
      {"\"text\"", true},   {"{\"a\":", false},   {"{'a':1}", false},     {"{\"a\":1} trailing", false},
      {"alert(1)", false},  {"5", true},
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    JsonDocument doc;
    EXPECT_EQ(doc.Parse(text), ok);
  }
  JsonDocument doc;
  ScriptErrorInfo error;
  // The third argument receives the script error: a failure sets a non-zero Number and a later
  // success resets it to 0.
  EXPECT_FALSE(doc.Parse("{\"a\":", false, &error));
  EXPECT_NE(error.Number, 0);
  EXPECT_EQ(doc.GetText("a"), "");
  EXPECT_TRUE(doc.Parse("{\"a\":1}", true, &error));
  EXPECT_EQ(error.Number, 0);
}

TEST(JsonDocument, BackslashesAndTheU2400Rule) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"p":"a\u2400b","q":"c\\d"})"));
  EXPECT_EQ(doc.GetText("p"), "a\\b");
  EXPECT_EQ(doc.GetText("q"), "c\\d");
  // SetValue stores text as given; its backslashes survive GetText, and only GetJson escapes them.
  ASSERT_TRUE(doc.SetValue("path", "C:\\dir\\file"));
  EXPECT_EQ(doc.GetText("path"), "C:\\dir\\file");
  EXPECT_EQ(doc.GetJson("path"), "\"C:\\\\dir\\\\file\"") << "stored as U+2400, written as escaped backslashes";
  // A GBK character whose second byte is 0x5C is one character, not an escape.
  std::string gbk = Gbk("表");  // B1 ED
  std::string withTrail5C = "\x95\x5C";  // a real GBK character ending in 0x5C
  // The 0x5C trail byte must not begin an escape, or the string would fail to parse or lose bytes.
  ASSERT_TRUE(doc.Parse("{\"t\":\"" + withTrail5C + gbk + "\"}"));
  EXPECT_EQ(doc.GetText("t"), withTrail5C + gbk);
}

TEST(JsonDocument, JsonOutputEscapes) {
  JsonDocument doc;
  // One string covers every short escape, control characters, invisible characters, a
  // supplementary-plane pair and Chinese. ToJson keeps those escapes, turns é and 中 into program
  // text, and replaces the pair, which code page 936 lacks, with one ?.
  ASSERT_TRUE(doc.Parse(Gbk(R"({"s":"q\"b\\t\tn\nr\rf\fbs\b\u0001\u007f\u00ad\u200d\u2028\ufeff\u00e9\ud83d\ude00中","n":[1.5,true,null]})")));
  EXPECT_EQ(doc.ToJson(),
            "{\"s\":\"q\\\"b\\\\t\\tn\\nr\\rf\\fbs\\b\\u0001\\u007f\\u00ad\\u200d\\u2028\\ufeff" + Gbk("é") + "?" + Gbk("中") +
                "\",\"n\":[1.5,true,null]}");
}

TEST(JsonDocument, TypeOfCountMembersAndLeaves) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(Gbk(R"({"s":"x","a":[1,2,{"k":"v"}],"o":{"b":1,"名":2},"n":3,"t":false,"z":null})")));
  // TypeOf gives null and missing the same type and reports the root, the empty path, as an
  // object.
  const std::pair<const char*, JsonType> types[] = {
      {"missing", JsonType::NullOrMissing}, {"z", JsonType::NullOrMissing}, {"s", JsonType::String},
      {"a", JsonType::Array},               {"o", JsonType::Object},        {"n", JsonType::Number},
      {"t", JsonType::Boolean},             {"", JsonType::Object}};
  for (const auto& [path, type] : types) {
    SCOPED_TRACE(path);
    EXPECT_EQ(doc.TypeOf(path), type);
  }
  // Count gives an array's length and 0 for an object; MemberNames does the opposite and gives 0
  // for an array.
  EXPECT_EQ(doc.Count("a"), 3);
  EXPECT_EQ(doc.Count("o"), 0);
  std::vector<std::string> names;
  EXPECT_EQ(doc.MemberNames(names, "o"), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"b", Gbk("名")}));
  EXPECT_EQ(doc.MemberNames(names, "a"), 0);
  std::vector<std::string> leaves;
  // Without the recursive flag, LeafValues skips the nested object. With it, the whole document is
  // walked depth first in member order, down into the object inside the array, and the null member
  // z is left out.
  EXPECT_EQ(doc.LeafValues(leaves, "a", false), 2);
  EXPECT_EQ(leaves, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(doc.LeafValues(leaves, "", true), 8);
  EXPECT_EQ(leaves, (std::vector<std::string>{"x", "1", "2", "v", "1", "2", "3", "false"}));
  EXPECT_TRUE(doc.Exists("o.b"));
  EXPECT_FALSE(doc.Exists("z"));
  // NormalizePath puts da. in front of a path that lacks it, with no dot before a bracket. Its
  // result is false for the path that leads nowhere here and true for the two that reach s.
  std::string path = "data[0]";
  EXPECT_FALSE(doc.NormalizePath(path));
  EXPECT_EQ(path, "da.data[0]");
  path = "da.s";
  EXPECT_TRUE(doc.NormalizePath(path));
  EXPECT_EQ(path, "da.s");
  path = "['s']";
  EXPECT_TRUE(doc.NormalizePath(path));
  EXPECT_EQ(path, "da['s']");
}

TEST(JsonDocument, Changes) {
  JsonDocument doc;
  // A fresh document is an empty object.
  EXPECT_EQ(doc.ToJson(), "{}");
  EXPECT_TRUE(doc.SetValue("name", Gbk("客厅电视")));
  // With the third argument true, the text is stored as JSON. An object stored over an object is
  // merged deeply: existing members keep their place and new ones go at the end, as the GetJson
  // below shows.
  EXPECT_TRUE(doc.SetValue("obj", R"({"a":"1","inner":{"x":1}})", true));
  EXPECT_TRUE(doc.SetValue("obj", R"({"a":"2","b":true,"inner":{"y":2}})", true));
  EXPECT_EQ(doc.GetJson("obj"), R"({"a":"2","inner":{"x":1,"y":2},"b":true})");
  // A path whose parent does not exist is refused rather than created.
  EXPECT_FALSE(doc.SetValue("no.parent", "x"));
  EXPECT_TRUE(doc.SetNumber("num", 2.5));
  EXPECT_DOUBLE_EQ(doc.GetNumber("num"), 2.5);
  // GetNumber converts numeric text; text that is no number gives 0.
  EXPECT_TRUE(doc.SetValue("numtext", "12"));
  EXPECT_DOUBLE_EQ(doc.GetNumber("numtext"), 12);
  EXPECT_DOUBLE_EQ(doc.GetNumber("name"), 0);
  // Append takes the value, the array path, an as-JSON flag and an at-front flag, and creates the
  // array if it is missing.
  EXPECT_TRUE(doc.Append("a", "list"));
  EXPECT_TRUE(doc.Append("{\"k\":1}", "list", true));
  EXPECT_TRUE(doc.Append("first", "list", false, true));
  EXPECT_EQ(doc.GetJson("list"), R"(["first","a",{"k":1}])");
  EXPECT_EQ(doc.GetElementText(1, "list"), "a");
  // For an object element, GetElementText gives empty text unless JSON is asked for.
  EXPECT_EQ(doc.GetElementText(2, "list"), "");
  EXPECT_EQ(doc.GetElementText(2, "list", true), R"({"k":1})");
  EXPECT_TRUE(doc.SetElement(0, "list", "[1]", true));
  EXPECT_TRUE(doc.RemoveElement(1, "list"));
  EXPECT_EQ(doc.GetJson("list"), R"([[1],{"k":1}])");
  // A document taken from an element or from a path answers paths relative to that part.
  JsonDocument element = doc.GetElementDocument(1, "list");
  EXPECT_EQ(element.GetText("k"), "1");
  JsonDocument part = doc.GetDocument("obj.inner");
  EXPECT_EQ(part.ToJson(), R"({"x":1,"y":2})");
  EXPECT_TRUE(doc.Remove("obj"));
  EXPECT_EQ(doc.TypeOf("obj"), JsonType::NullOrMissing);
  // The stored [1,2] becomes an array, not text, as the comma-joined GetText shows.
  EXPECT_TRUE(doc.SetByExpression("expr", "[1,2]"));
  EXPECT_EQ(doc.GetText("expr"), "1,2");
  // Storing empty text as JSON leaves the member null or removes it, which TypeOf does not tell
  // apart.
  EXPECT_TRUE(doc.SetValue("expr", "", true));
  EXPECT_EQ(doc.TypeOf("expr"), JsonType::NullOrMissing);
  JsonDocument shared = doc;  // a copy is a second reference
  // A change made through the copy shows in the original, and so does one made directly through
  // Engine().
  shared.SetValue("viaCopy", "1");
  EXPECT_EQ(doc.GetText("viaCopy"), "1");
  doc.Engine().SetValue("viaEngine", "2");
  EXPECT_EQ(doc.GetText("viaEngine"), "2");
  // Clear returns the document to an empty object.
  EXPECT_TRUE(doc.Clear());
  EXPECT_EQ(doc.ToJson(), "{}");
}

// Each row was checked against a JavaScript engine running the same operation.
TEST(JsonDocument, BackslashRuleHoldsAfterNonAsciiText) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(Gbk(R"({"s":"中\u2400b","中\u2400k":1})")));
  EXPECT_EQ(doc.GetText("s"), Gbk("中\\b"));
  EXPECT_EQ(doc.GetJson("s"), Gbk(R"("中\\b")")) << "the JSON text holds the backslash, escaped";
  std::vector<std::string> names;
  ASSERT_EQ(doc.MemberNames(names), 2);
  EXPECT_EQ(names[1], Gbk("中\\k"));
  // Text stored after Chinese keeps its backslash the same way the parsed one does.
  ASSERT_TRUE(doc.SetValue("t", Gbk("中\\x")));
  EXPECT_EQ(doc.GetText("t"), Gbk("中\\x"));
  EXPECT_EQ(doc.GetJson("t"), Gbk(R"("中\\x")"));
  EXPECT_EQ(doc.ToJson(), Gbk(R"({"s":"中\\b","中\\k":1,"t":"中\\x"})"));
}

// The JSON text of a document reads back as the same value: a backslash stored as U+2400 (by
// SetValue, or from a \u2400 escape in a parsed text) is written as an escaped backslash, as a
// JavaScript engine writes the backslash that the text stands for. Written bare, "\d" made the
// copy fail and "\u0041" quietly became "A".
TEST(JsonDocument, JsonTextReadsBackAsTheSameValue) {
  struct Case {
    const char* name;
    std::string parsed;  // the document's text; empty: an empty document
    std::string stored;  // a text SetValue stores at "x" as text; empty: none
    const char* path;
    std::string text;  // GetText(path), before and after the copy
    std::string json;  // GetJson(path)
  };
  const Case cases[] = {
      {"stored_path", "", "C:\\dir\\f", "x", "C:\\dir\\f", R"("C:\\dir\\f")"},
      {"stored_escape_lookalike", "", "\\u0041", "x", "\\u0041", R"("\\u0041")"},
      {"stored_invalid_escape", "", "\\d", "x", "\\d", R"("\\d")"},
      {"stored_after_chinese", "", Gbk("中\\x"), "x", Gbk("中\\x"), Gbk(R"("中\\x")")},
      {"parsed_u2400", R"({"p":"a\u2400b"})", "", "p", "a\\b", R"("a\\b")"},
      {"parsed_u2400_in_a_name", R"({"k\u2400":"v"})", "", "", "[object Object]", R"({"k\\":"v"})"},
      {"parsed_u2400_in_a_list", R"({"l":["\u2400d",1]})", "", "l", "\\d,1", R"(["\\d",1])"},
  };
  // Each case is read three ways: directly, through the copy from GetDocument(""), and after
  // reparsing ToJson. All three must give the same text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    if (!c.parsed.empty()) {
      ASSERT_TRUE(doc.Parse(c.parsed));
    }
    if (!c.stored.empty()) {
      ASSERT_TRUE(doc.SetValue("x", c.stored));
    }
    EXPECT_EQ(doc.GetText(c.path), c.text);
    EXPECT_EQ(doc.GetJson(c.path), c.json);
    JsonDocument copy = doc.GetDocument("");
    EXPECT_EQ(copy.ToJson(), doc.ToJson());
    EXPECT_EQ(copy.GetText(c.path), c.text);
    JsonDocument reparsed;
    ASSERT_TRUE(reparsed.Parse(doc.ToJson()));
    EXPECT_EQ(reparsed.GetText(c.path), c.text);
  }
}

// A JavaScript engine lists the member names that are array indexes ("0" to "4294967294",
// no leading zero) first, in ascending numeric order, then the others in the order they were
// added. Every row is the engine's answer for the same text.
TEST(JsonDocument, MembersInTheEnginesOrder) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> names;
    const char* json;
    std::vector<std::string> leaves;
  };
  // 4294967295 lies one past the largest index, so it keeps its insertion place after 4294967294.
  // Names such as 01, -1 and 1.5 are no indexes either.
  const Case cases[] = {
      {"index_before_name", R"({"b":1,"1":2})", {"1", "b"}, R"({"1":2,"b":1})", {"2", "1"}},
      {"indexes_ascending", R"({"10":"a","9":"b","x":"c","0":"d"})", {"0", "9", "10", "x"},
       R"({"0":"d","9":"b","10":"a","x":"c"})", {"d", "b", "a", "c"}},
      {"not_indexes_keep_their_place", R"({"01":1,"1":2,"-1":3,"1.5":4})", {"1", "01", "-1", "1.5"},
       R"({"1":2,"01":1,"-1":3,"1.5":4})", {"2", "1", "3", "4"}},
      {"largest_index", R"({"4294967295":1,"4294967294":2,"a":3})", {"4294967294", "4294967295", "a"},
       R"({"4294967294":2,"4294967295":1,"a":3})", {"2", "1", "3"}},
      {"nested_object", R"({"list":[{"2":"x","1":"y"}]})", {"list"}, R"({"list":[{"1":"y","2":"x"}]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(c.text));
    std::vector<std::string> list;
    EXPECT_EQ(doc.MemberNames(list), static_cast<int>(c.names.size()));
    EXPECT_EQ(list, c.names);
    EXPECT_EQ(doc.ToJson(), c.json);
    EXPECT_EQ(doc.GetJson(""), c.json);
    // The nested case has no leaves, because without the recursive flag LeafValues does not
    // descend into the list.
    doc.LeafValues(list);
    EXPECT_EQ(list, c.leaves);
  }
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"list":[{"2":"x","1":"y"}]})"));
  std::vector<std::string> leaves;
  EXPECT_EQ(doc.LeafValues(leaves, "", true), 2);
  EXPECT_EQ(leaves, (std::vector<std::string>{"y", "x"}));
  ASSERT_TRUE(doc.Parse(R"({"b":1,"5":2})"));
  // A member set later with an index name still goes among the indexes, ahead of 5 and the other
  // names.
  ASSERT_TRUE(doc.SetValue("3", "x"));
  EXPECT_EQ(doc.ToJson(), R"({"3":"x","5":2,"b":1})") << "a member added later takes its place too";
}

// A string's and an array's length, and a string's characters, as the engine reads them.
TEST(JsonDocument, LengthAndCharacters) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(Gbk(R"({"list":[1,2,3],"data":[],"s":"中文ab","e":"\ud83d\ude00x","o":{"length":7},"n":5})")));
  struct Case {
    const char* path;
    std::string text;
    JsonType type;
    std::string json;
  };
  // length acts as a member of arrays and strings and counts UTF-16 units, and a string can be
  // indexed by unit. On a number, length is missing. An object that has a member named length
  // returns that member.
  const Case cases[] = {
      {"list.length", "3", JsonType::Number, "3"},
      {"list['length']", "3", JsonType::Number, "3"},
      {"da.list.length", "3", JsonType::Number, "3"},
      {"data.length", "0", JsonType::Number, "0"},
      {"s.length", "4", JsonType::Number, "4"},
      {"s[0]", Gbk("中"), JsonType::String, Gbk(R"("中")")},
      {"s[3]", "b", JsonType::String, R"("b")"},
      {"s['1']", Gbk("文"), JsonType::String, Gbk(R"("文")")},
      {"s[4]", "", JsonType::NullOrMissing, ""},
      {"s[0].length", "1", JsonType::Number, "1"},
      {"list['0']", "1", JsonType::Number, "1"},
      {"e.length", "3", JsonType::Number, "3"},  // the pair counts as two units
      {"e[0]", "?", JsonType::String, R"("?")"},  // half of a pair, which code page 936 lacks
      {"o.length", "7", JsonType::Number, "7"},  // a member of that name
      {"n.length", "", JsonType::NullOrMissing, ""},
      {"list.length.x", "", JsonType::NullOrMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.GetText(c.path), c.text);
    EXPECT_EQ(doc.TypeOf(c.path), c.type);
    EXPECT_EQ(doc.GetJson(c.path), c.json);
  }
  // GetNumber and Exists see the length too.
  EXPECT_EQ(doc.GetNumber("list.length"), 3);
  EXPECT_TRUE(doc.Exists("data.length"));
  // The length number is no array, so Count gives 0. Assigning text to an array's length is
  // refused as the engine refuses it, and the array keeps its three elements.
  EXPECT_EQ(doc.Count("list.length"), 0);
  EXPECT_FALSE(doc.SetValue("list.length", "x")) << "the engine: invalid array length";
  EXPECT_EQ(doc.Count("list"), 3);
}

// Every member name comes back whole; every leaf value stays one value.
TEST(JsonDocument, NamesAndLeavesKeptWhole) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"empty_name_last", R"({"a":1,"":2})", {"a", ""}},
      {"only_an_empty_name", R"({"":1})", {""}},
      {"cr_lf_in_a_name", R"({"x\r\ny":1,"b":2})", {"x\r\ny", "b"}},
      {"zero_in_a_name", R"({"n\u0000ul":1,"after":2})", {std::string("n\0ul", 4), "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(c.text));
    std::vector<std::string> names;
    // The count must match too, so a name broken at a zero byte or a line break would show as an
    // extra entry.
    EXPECT_EQ(doc.MemberNames(names), static_cast<int>(c.names.size()));
    EXPECT_EQ(names, c.names);
  }
  // Leaf values travel joined with a separator and split again, so a value holding the
  // separator comes out in pieces; but a zero byte ends only its own value (it used to end the
  // list), and the one-byte euro sign (0x80) no longer hides the separator that follows it.
  const std::pair<std::string, std::vector<std::string>> leaves[] = {
      {R"({"a":"x\u0000y","b":"z"})", {"x", "z"}},
      {Gbk(R"({"a":"€","b":"z"})"), {Gbk("€"), "z"}},
      {Gbk(R"({"a":"p[2020年7月20日20时0分0秒]q","b":""})"), {"p", "q"}},
      {R"({"a":"","b":"z"})", {"", "z"}},
  };
  // In the third row the value holds the separator itself, so it comes back in two pieces.
  for (const auto& [text, values] : leaves) {
    SCOPED_TRACE(text);
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(text));
    std::vector<std::string> list;
    EXPECT_EQ(doc.LeafValues(list), static_cast<int>(values.size()));
    EXPECT_EQ(list, values);
  }
}

TEST(JsonDocument, ReadsWhatJavaScriptReads) {
  struct Case {
    const char* name;
    std::string text;
    const char* path;
    std::string asText;
    std::string asJson;
  };
  // Lone or reversed surrogates become ?, and so does a valid pair, since code page 936 lacks
  // both. Numbers beyond a double read as Infinity but are written as null in JSON. A number too
  // small reads as 0.
  const Case cases[] = {
      {"lone_high_surrogate", R"({"s":"\ud800x"})", "s", "?x", "\"?x\""},
      {"lone_low_surrogate", R"({"s":"a\udc00"})", "s", "a?", "\"a?\""},
      {"reversed_pair", R"({"s":"\udc00\ud800"})", "s", "??", "\"??\""},
      {"surrogate_pair_stays", R"({"s":"\ud83d\ude00"})", "s", "?", "\"?\""},
      {"escaped_backslash_before_u", R"({"s":"\\ud800"})", "s", "\\ud800", "\"\\\\ud800\""},
      {"number_beyond_double", R"({"a":1e400,"ok":1})", "ok", "1", "1"},
      {"infinity_reads_as_infinity", R"({"a":1e400,"ok":1})", "a", "Infinity", "null"},
      {"negative_infinity", R"({"a":[-1e400]})", "a", "-Infinity", "[null]"},
      {"long_integer_beyond_double", "{\"a\":1" + std::string(400, '0') + "}", "a", "Infinity", "null"},
      {"below_double_is_zero", R"({"a":1e-400})", "a", "0", "0"},
      {"negative_zero_text", R"({"a":-0})", "a", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(c.text));
    EXPECT_EQ(doc.GetText(c.path), c.asText);
    EXPECT_EQ(doc.GetJson(c.path), c.asJson);
  }
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"a":-1e400,"list":[1e999,2]})"));
  // ToJson writes every infinity as null, and the array keeps its length.
  EXPECT_EQ(doc.ToJson(), R"({"a":null,"list":[null,2]})");
  EXPECT_EQ(doc.Count("list"), 2);
  EXPECT_FALSE(doc.Parse(R"({"a":"\ud80"})")) << "a short escape is still no JSON";
}

TEST(JsonDocument, GetNumberConvertsAsNumberDoes) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(Gbk(R"({"one":[2.5],"two":[1,2],"none":[],"hex":"0x10","plus":"+5","tab":"\t5",)"
                            R"("spaces":" \u00a0\u3000 7 \n","negzero":-0,"negzerotext":"-0","inf":"inf",)"
                            R"("Inf":"Infinity","minusInf":"-Infinity","exp":"1e3","dot":".5","trail":"5.",)"
                            R"("px":"12px","empty":"","obj":{},"null":null,"t":true,"f":false,"big":"1e400",)"
                            R"("tiny":"-1e-400","minushex":"-0x10","nested":[["3"]],"bigjson":1e400})")));
  // GetNumber follows JavaScript's Number(). Surrounding blanks, including no-break and
  // ideographic spaces, are trimmed. Unsigned 0x hex is read, but signed hex gives 0. An array of
  // one element converts that element. true gives 1. Text such as inf or 12px gives 0. Negative
  // zero keeps its sign.
  const std::pair<const char*, double> cases[] = {
      {"one", 2.5},     {"two", 0},       {"none", 0},      {"hex", 16},       {"plus", 5},
      {"tab", 5},       {"spaces", 7},    {"negzero", -0.0}, {"negzerotext", -0.0}, {"inf", 0},
      {"exp", 1000},    {"dot", 0.5},     {"trail", 5},     {"px", 0},         {"empty", 0},
      {"obj", 0},       {"null", 0},      {"t", 1},         {"f", 0},          {"missing", 0},
      {"minushex", 0},  {"nested", 3},    {"tiny", -0.0},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    double number = doc.GetNumber(path);
    EXPECT_EQ(number, expected);
    EXPECT_EQ(std::signbit(number), std::signbit(expected)) << "the sign of zero";
  }
  // Infinity spelled out, overflowing number text and an overflowing JSON number all give
  // infinity.
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(doc.GetNumber("Inf"), infinity);
  EXPECT_EQ(doc.GetNumber("minusInf"), -infinity);
  EXPECT_EQ(doc.GetNumber("big"), infinity);
  EXPECT_EQ(doc.GetNumber("bigjson"), infinity);
}

TEST(JsonDocument, CopiesOfNothingAreNull) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"list":[1],"o":{"k":2}})"));
  // A missing path or an index past the end gives a document holding null, not an empty object.
  EXPECT_EQ(doc.GetDocument("missing").ToJson(), "null");
  EXPECT_EQ(doc.GetElementDocument(5, "list").ToJson(), "null");
  EXPECT_EQ(doc.GetDocument("o").ToJson(), R"({"k":2})");
  EXPECT_EQ(doc.GetElementDocument(0, "list").ToJson(), "1");
}

TEST(JsonDocument, AnIndexFarBeyondTheEndIsRefused) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"a":[0]})"));
  // An index may add at most 1,000,000 elements. From length 1, a[1000001] would add 1,000,001 and
  // is refused. From length 4, index 1000003 adds exactly 1,000,000 and is allowed.
  EXPECT_FALSE(doc.SetValue("a[100000000]", "x"));
  EXPECT_FALSE(doc.SetElement(100000000, "a", "x"));
  EXPECT_FALSE(doc.SetNumber("a[1000001]", 1));
  EXPECT_EQ(doc.Count("a"), 1);
  EXPECT_TRUE(doc.SetValue("a[3]", "x")) << "a short gap is filled with nulls";
  EXPECT_EQ(doc.GetJson("a"), R"([0,null,null,"x"])");
  EXPECT_TRUE(doc.SetElement(1000003, "a", "y")) << "exactly the most an index may add";
  EXPECT_EQ(doc.Count("a"), 1000004);
}

TEST(JsonDocument, HostileTextsNeverCrash) {
  // The cases are 100,000 levels of nesting, an unclosed nest, stray high bytes, a 5 MiB string
  // and a zero byte inside a string. The test only requires that none of the calls crashes,
  // whatever they return.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string cases[] = {
      deep,
      "{\"a\":" + deep + "}",
      std::string(100000, '['),
      "{\"a\":\"\xFF\xFE\x80\"}",
      "{\"a\":\"" + std::string(5 << 20, 'x') + "\"}",
      std::string("{\"a\":\"x\0y\"}", 12),
  };
  for (const std::string& text : cases) {
    JsonDocument doc;
    doc.Parse(text);
    doc.GetText("a");
    doc.GetText("");
    doc.ToJson();
    std::vector<std::string> leaves;
    doc.LeafValues(leaves, "", true);
  }
  JsonDocument ok;
  // 500 levels still parse, so the depth limit lies above that. An array of nothing but empty
  // arrays has empty text.
  EXPECT_TRUE(ok.Parse(std::string(500, '[') + std::string(500, ']')));
  EXPECT_EQ(ok.GetText(""), "");
}

// The document never nests deeper than a JSON text it would parse: a change that would carry it
// past the limit is refused and leaves it as it was. Each case stores a value nested 500 deep
// at the innermost place, again and again; past the limit every walk over the document (its
// text, its JSON, its leaves, a copy, a merge at the root) would recurse once per level.
TEST(JsonDocument, ChangesNeverNestTheDocumentDeeperThanItsLimit) {
  // Each store puts a value 500 levels deep at the innermost place. One store brings the document
  // to about 500 levels and a second to about 1,000, so exactly one must succeed.
  const int block = 500;
  const std::string arrays = std::string(block, '[') + std::string(block, ']');
  std::string objects = "{}";
  for (int i = 1; i < block; ++i) objects = "{\"a\":" + objects + "}";
  std::string arraySteps, objectSteps;
  for (int i = 0; i < block; ++i) arraySteps += "[0]";
  for (int i = 1; i < block; ++i) objectSteps += i == 1 ? "a" : ".a";
  struct Case {
    const char* name;
    const char* start;
    // Stores the nested value below the innermost place `path`; true when stored.
    std::function<bool(JsonDocument&, const std::string& path)> store;
    const std::string& steps;  // from `path` to the new innermost place
  };
  const Case cases[] = {
      {"SetElement", "[]", [&](JsonDocument& d, const std::string& p) { return d.SetElement(0, p, arrays, true); },
       arraySteps},
      {"Append", "[]", [&](JsonDocument& d, const std::string& p) { return d.Append(arrays, p, true); }, arraySteps},
      {"Append at the front", "[]",
       [&](JsonDocument& d, const std::string& p) { return d.Append(arrays, p, true, true); }, arraySteps},
      {"SetValue as JSON", "[]",
       [&](JsonDocument& d, const std::string& p) { return d.SetValue(p + "[0]", arrays, true); }, arraySteps},
      {"SetByExpression", "[]",
       [&](JsonDocument& d, const std::string& p) { return d.SetByExpression(p + "[0]", arrays); }, arraySteps},
      {"SetValue merging objects", "{}",
       [&](JsonDocument& d, const std::string& p) { return d.SetValue(p, objects, true); }, objectSteps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(c.start));
    std::string path;
    int stored = 0;
    std::string before = doc.ToJson();
    for (; stored < 300; ++stored) {
      if (!c.store(doc, path)) break;
      // Extends the path to the new innermost place. Array steps are appended directly; object
      // steps come after a dot unless the path is still empty.
      path += (path.empty() || c.steps[0] == '[') ? c.steps : "." + c.steps;
      // before is only updated after a successful store, so it holds the document exactly as the
      // refused store found it.
      before = doc.ToJson();
    }
    EXPECT_EQ(stored, 1) << "the second value would nest the document past the limit";
    EXPECT_EQ(doc.ToJson(), before) << "a refused change leaves the document as it was";
    JsonDocument back;
    EXPECT_TRUE(back.Parse(doc.ToJson())) << "its JSON text reads back";
    // Every call that walks the whole document must still finish on the deepest document allowed.
    doc.GetText("");
    doc.GetNumber("");
    std::vector<std::string> out;
    doc.LeafValues(out, "", true);
    doc.MemberNames(out, "");
    doc.GetDocument("").ToJson();
    doc.GetElementDocument(0, "").ToJson();
    doc.SetValue("", "{\"z\":1}", true);
  }
}

}  // namespace
}  // namespace mm
