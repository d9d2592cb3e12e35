#include "search/source_answer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "form/result_row.h"
#include "search/play_text.h"
#include "util/encoding.h"
#include "util/json_document.h"
#include "util/text.h"
#include "util/xml_tree.h"

namespace mm {
namespace {

// A JSON answer read the way the program read it before it went straight from UTF-8: the whole
// answer converted to code page 936 through UTF-16, parsed into a JsonDocument, the shapes told
// apart by searches over that text, every field read with GetText. The one-pass reader must
// give the same rows for any answer (that begins with "{": a byte-order mark is the caller's).
SourceRows ReadThroughDocument(const Bytes& answer, const std::string& sourceName) {
  SourceRows source;
  const std::string text = WideToMultiByte(MultiByteToWide(answer, CodePage::Utf8), CodePage::Gbk);
  JsonDocument json;
  if (!json.Parse(text)) return source;
  const bool pageShape = Contains(text, "recordcount", true);
  const int records = ToInteger(json.GetText(pageShape ? "page.recordcount" : "total"));
  source.countsRead = true;
  source.recordCount = records > kRowsPerSource ? kRowsPerSource : records;
  source.pageCount = ToInteger(json.GetText(pageShape ? "page.pagecount" : "pagecount"));
  if (source.recordCount < 1) return source;
  const std::string array = Contains(text, "data\":[{\"vod_id", true) ? "data" : "list";
  const bool hasPlayUrl = Contains(text, "vod_play_url", true);
  for (int j = 1; j <= source.recordCount; ++j) {
    // Only the places that hold an item give a row.
    if (json.TypeOf(array + "[" + std::to_string(j - 1) + "]") != JsonType::Object) continue;
    const std::string item = array + "[" + std::to_string(j - 1) + "]['";
    auto field = [&](const char* name) { return json.GetText(item + name + "']"); };
    const std::string year = field("type_year").empty() ? field("vod_year") : field("type_year");
    using namespace result_column;
    source.rows.push_back({{kName, field("vod_name")},
                           {kPoster, field("vod_pic")},
                           {kSource, sourceName},
                           {kDirector, field("vod_director")},
                           {kActors, field("vod_actor")},
                           {kGenreYear, field("type_name") + " " + year},
                           {kAreaLanguage, field("vod_area") + " " + field("vod_lang")},
                           {kRemarks, field("vod_remarks")},
                           {kSynopsis, field("vod_content")},
                           {kDuration, field("vod_duration")},
                           {kEpisodes, field("vod_play_from")},
                           {kPlayText, field(hasPlayUrl ? "vod_play_url" : "vod_url")}});
  }
  return source;
}

std::string Describe(const SourceRows& source) {
  std::string out = (source.countsRead ? "counts " : "no counts ") + std::to_string(source.recordCount) +
                    "/" + std::to_string(source.pageCount) + "\n";
  for (const RowCells& row : source.rows) {
    for (const auto& [column, text] : row) out += std::to_string(column) + "=" + text + " ";
    out += "\n";
  }
  return out;
}

// Answers that probe the corners of JSON and of the document's reading rules.
std::vector<std::string> Corpus() {
  using namespace std::string_literals;
  const std::string item =
      "{\"vod_id\":1,\"vod_name\":\"名字\",\"vod_pic\":\"http://img/1.jpg\",\"vod_actor\":\"演员\","
      "\"vod_director\":\"导演\",\"type_name\":\"动作片\",\"type_year\":\"2020\",\"vod_area\":\"大陆\","
      "\"vod_lang\":\"国语\",\"vod_remarks\":\"HD\",\"vod_content\":\"<p>简介</p>\",\"vod_duration\":\"90\","
      "\"vod_play_url\":\"第01集$http://p/1#第02集$http://q/1\"}";
  const std::string two = item + "," + item;
  return {
      "{\"code\":1,\"page\":1,\"pagecount\":2,\"limit\":\"20\",\"total\":2,\"list\":[" + two + "]}",
      "{\"status\":1,\"page\":{\"pageindex\":1,\"pagecount\":2,\"recordcount\":2},\"data\":[" + two + "]}",
      "{\"page\":{\"recordcount\":\"2\"},\"list\":[" + two + "]}",
      "{\"total\":2,\"list\":[" + item + "],\"total\":1}",
      "{\"total\":2,\"list\":[" + two + "],\"list\":[" + item + "]}",
      "{\"total\":3,\"list\":{\"0\":" + item + ",\"01\":" + item + ",\"2\":" + item + "}}",
      "{\"total\":4,\"list\":[[1],\"s\",null," + item + "]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\",\"vod_name\":\"b\",\"vod_url\":\"u\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":[1,[2,3],null,{\"a\":1},true,\"x\"],\"vod_pic\":{}}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":1.50,\"vod_pic\":1e21,\"vod_actor\":1e-7,\"vod_area\":-0,"
      "\"vod_lang\":123456789012345678901234567890,\"vod_remarks\":0.1,\"vod_duration\":1e-400}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":1e400}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":-1E+2,\"vod_pic\":5e-324,\"vod_area\":9007199254740993}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\\\\c\\/d\\u00e9\\u4E2D\\u0000e\\b\\f\\n\\r\\t\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\xE2\x90\x80" "b\xF0\x9F\x98\x80" "c€d\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\xFF\xC3" "b\xE6\x8A\",\"vod_\xFFpic\":\"x\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"\\ud800\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"\\udc00\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"\\ud800\\u0041\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"tab\there\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\"}]} \r\n\t",
      "{\"total\":2,\"list\":[{\"type_name\":\"剧\",\"vod_year\":\"2019\"},"
      "{\"type_name\":\"剧\",\"type_year\":\"\",\"vod_year\":2018,\"type_year\":null}]}",
      "{\"total\":1,\"list\":[{\"type_year\":0,\"vod_year\":\"2019\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\"}]} x",
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\"}]}\0garbage"s,
      "{\"total\":1,\"list\":[{\"vod_name\":\"a\",}]}",
      "{\"total\":01,\"list\":[]}",
      "{\"total\":\"　７\",\"list\":[" + item + "]}",
      "{\"total\":[5,6],\"pagecount\":true,\"list\":[" + item + "]}",
      "{\"total\":{\"a\":1},\"list\":[" + item + "]}",
      "{\"page\":[1],\"recordcount\":1,\"data\":[" + item + "]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"no recordcount here\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"€recordcount\"}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"€中recordcount\"}]}",
      "{\"page\":{\"recordcount\":1},\"data\":[{\"vod_id\":1,\"vod_name\":\"x\"}],\"DATA\":[{\"vod_id\":2}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"x\",\"vod_url\":\"u\"}],\"note\":\"VOD_PLAY_URL\"}",
      "{\"total\":1,\"list\":[{\"vod\\u005fname\":\"escaped key\"}]}",
      "{\"total\":1,\"list\":[" + std::string(511, '[') + std::string(511, ']') + "]}",
      "{\"total\":1,\"list\":[" + std::string(512, '[') + std::string(512, ']') + "]}",
      "{\"total\":25,\"list\":[" + two + "," + two + "," + two + "," + two + "," + two + "," + two + "," +
          two + "," + two + "," + two + "," + two + "," + two + "]}",
      "{ \"total\" : 1 , \"list\" : [ { \"vod_name\" : \"spaced\" } ] }",
      "{\"total\":1,\"list\":[{\"vod_name\":tru}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":-}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":1.}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":.5}]}",
      "{\"total\":1,\"list\":[{\"vod_name\":\"\\x\"}]}",
      "{}",
      "{",
  };
}

// Answers with a surrogate escape, a number beyond the double range or an escaped U+2400: the
// JSON library refuses some of the first two where JavaScript reads them, and the document can
// miss an escaped U+2400 after a non-ASCII character (it looks for it in code page 936 steps).
// They are checked on their own below.
bool HasJavaScriptOnlyValues(const std::string& answer) {
  static const std::regex pattern(R"(\\u[dD][89a-fA-F]|\\u2400|[eE][+-]?0*[0-9]{3}|[0-9]{300})");
  return std::regex_search(answer, pattern);
}

TEST(SourceAnswerTest, JsonRowsMatchTheDocumentReadingForEveryCorpusAnswer) {
  for (const std::string& answer : Corpus()) {
    if (HasJavaScriptOnlyValues(answer)) continue;
    SCOPED_TRACE(answer.substr(0, 200));
    XmlTree xml;
    EXPECT_EQ(Describe(ReadSourceAnswer(answer, "s", xml)), Describe(ReadThroughDocument(answer, "s")));
  }
}

// Random damage to the corpus: the one-pass reader accepts and refuses what the document does
// and reads the same texts.
TEST(SourceAnswerTest, JsonRowsMatchTheDocumentReadingForDamagedAnswers) {
  const std::string interesting[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", "0", "-", "e", ".", " ",
                                     "\\u", "\xFF", "\xE2\x82\xAC", "\xE2\x90\x80", "投", "null", "\x01"};
  std::mt19937 random(20);
  const std::vector<std::string> corpus = Corpus();
  int differ = 0;
  for (int n = 0; n < 4000 && differ < 5; ++n) {
    std::string answer = corpus[random() % corpus.size()];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      std::size_t at = answer.size() < 2 ? 1 : 1 + random() % (answer.size() - 1);
      const std::string& piece = interesting[random() % std::size(interesting)];
      switch (random() % 3) {
        case 0: answer.insert(at, piece); break;
        case 1: answer.erase(at, 1 + random() % 3); break;
        default: answer.replace(at, 1, piece); break;
      }
      if (answer.size() < 2) answer = "{}";
    }
    if (HasJavaScriptOnlyValues(answer)) continue;
    XmlTree xml;
    std::string mine = Describe(ReadSourceAnswer(answer, "s", xml));
    std::string reference = Describe(ReadThroughDocument(answer, "s"));
    if (mine != reference) {
      ++differ;
      ADD_FAILURE() << "answer: " << answer << "\none pass:\n" << mine << "document:\n" << reference;
    }
  }
}

// Where the JSON library refuses a valid text, the answer is read as JavaScript reads it; an
// escaped U+2400 is the document's backslash wherever it stands.
TEST(SourceAnswerTest, JavaScriptValuesAndEscapedU2400) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> cells;  // columns 0, 2, 4 and 3 of the one row; UTF-8
  };
  const Case cases[] = {
      {"numbers beyond the double range",
       R"({"total":1,"list":[{"vod_name":1e400,"vod_pic":-1E+999,"vod_actor":1e-400,"vod_director":-0}]})",
       {"Infinity", "-Infinity", "0", "0"}},
      {"lone surrogates",
       R"({"total":1,"list":[{"vod_name":"a\ud800b","vod_pic":"\udc00","vod_actor":"\ud800\u0041",)"
       R"("vod_director":"\ud800\ud83d\ude00"}]})",
       {"a?b", "?", "?A", "??"}},
      {"escaped U+2400 is a backslash wherever it stands",
       "{\"total\":1,\"list\":[{\"vod_name\":\"€\\u2400\",\"vod_pic\":\"投\\u2400\",\"vod_actor\":\"\\u2400\","
       "\"vod_director\":\"€中\\u2400\"}]}",
       {"€\\", "投\\", "\\", "€中\\"}},
      {"a lone surrogate in a member name",
       R"({"total":1,"list":[{"vod_name\udfff":"x","vod_name":"y","vod_pic":"\uDBFF\uDFFF"}]})",
       {"y", "?", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlTree xml;
    SourceRows source = ReadSourceAnswer(c.answer, "s", xml);
    ASSERT_EQ(source.rows.size(), 1u);
    const RowCells& row = source.rows[0];
    EXPECT_EQ(row[0].second, Gbk(c.cells[0]));
    EXPECT_EQ(row[1].second, Gbk(c.cells[1]));
    EXPECT_EQ(row[4].second, Gbk(c.cells[2]));
    EXPECT_EQ(row[3].second, Gbk(c.cells[3]));
  }
  XmlTree xml;
  // The count itself Infinity: no digits, no rows.
  SourceRows infinite = ReadSourceAnswer(R"({"total":1e999,"list":[{"vod_name":"x"}]})", "s", xml);
  EXPECT_TRUE(infinite.countsRead);
  EXPECT_TRUE(infinite.rows.empty());
  // A surrogate escape followed by a broken one is still no JSON.
  EXPECT_FALSE(ReadSourceAnswer(R"({"total":1,"list":[{"vod_name":"\ud800\uZZZZ"}]})", "s", xml).countsRead);
}

TEST(SourceAnswerTest, XmlAnswerRowsAndCounts) {
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><list pagecount=\"4\" recordcount=\"3\"><video>"
      "<a/><b/><c/><name>片</name><type>剧</type><pic>p</pic><lang>l</lang><area>a</area><y/><s/>"
      "<note>n</note><actor>演</actor><director>导</director><dl><dd>one</dd></dl><des>d</des></video>"
      "</list></rss>";
  XmlTree xml;
  SourceRows source = ReadSourceAnswer(answer, Gbk("源"), xml);
  EXPECT_TRUE(source.countsRead);
  EXPECT_EQ(source.recordCount, 3);
  EXPECT_EQ(source.pageCount, 4);
  // A count of 3 over one <video>: one row, no nameless ones for the places it lacks.
  ASSERT_EQ(source.rows.size(), 1u);
  using namespace result_column;
  EXPECT_EQ(source.rows[0], (RowCells{{kName, Gbk("片")}, {kPoster, "p"}, {kSource, Gbk("源")},
                                      {kDirector, Gbk("导")}, {kActors, Gbk("演")}, {kGenreYear, Gbk("剧")},
                                      {kAreaLanguage, "a l"}, {kRemarks, "n"}, {kSynopsis, "d"},
                                      {kEpisodes, ""}, {kPlayText, "one$$$"}}));
  EXPECT_EQ(xml.RootName(), "rss");  // loaded into the program-wide tree
}


// An RSS-shaped answer with the given <video> items and a count of as many.
std::string RssAnswer(const std::vector<std::string>& videos, const std::string& encoding = "utf-8") {
  std::string list;
  for (const std::string& video : videos) list += video;
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><rss version=\"5.1\"><list page=\"1\" "
         "pagecount=\"1\" pagesize=\"20\" recordcount=\"" + std::to_string(videos.size()) + "\">" + list +
         "</list></rss>";
}

// The children of one item in today's order, the older layout's and others, as text to
// rearrange. Names, addresses and texts are the shapes the sites send: CDATA where they use it,
// a <dd> per play group.
namespace video_xml {
const std::string kLast = "<last>2023-08-11 10:34:02</last>";
const std::string kId = "<id>4521</id>";
const std::string kTid = "<tid>13</tid>";
const std::string kName = "<name><![CDATA[长夜行]]></name>";
const std::string kType = "<type>国产剧</type>";
const std::string kPic = "<pic>https://img.test/upload/vod/4521.jpg</pic>";
const std::string kLang = "<lang>国语</lang>";
const std::string kArea = "<area>大陆</area>";
const std::string kYear = "<year>2023</year>";
const std::string kState = "<state>0</state>";
const std::string kNote = "<note><![CDATA[全39集]]></note>";
const std::string kActor = "<actor><![CDATA[演员甲,演员乙]]></actor>";
const std::string kDirector = "<director><![CDATA[导演丙]]></director>";
const std::string kDl =
    "<dl><dd flag=\"dplayer\"><![CDATA[第01集$https://v.test/1.html#第02集$https://v.test/2.html]]></dd>"
    "<dd flag=\"m3u8\"><![CDATA[第01集$https://v.test/1/index.m3u8]]></dd></dl>";
const std::string kDes = "<des><![CDATA[<p>一座城的二十年。</p>]]></des>";

std::string Video(const std::vector<std::string>& children) {
  std::string video = "<video>";
  for (const std::string& child : children) video += child;
  return video + "</video>";
}

std::string Today() {
  return Video({kLast, kId, kTid, kName, kType, kPic, kLang, kArea, kYear, kState, kNote, kActor, kDirector,
                kDl, kDes});
}
}  // namespace video_xml

// The cells of one XML row, UTF-8, in the order the row lists them.
struct XmlCells {
  std::string name, poster, director, actors, genre, areaLanguage, remarks, synopsis, playText;
  std::string lineNames = "dplayer$$$m3u8";

  RowCells Row(const std::string& source) const {
    using namespace result_column;
    return {{kName, Gbk(name)},       {kPoster, Gbk(poster)},         {kSource, Gbk(source)},
            {kDirector, Gbk(director)}, {kActors, Gbk(actors)},       {kGenreYear, Gbk(genre)},
            {kAreaLanguage, Gbk(areaLanguage)}, {kRemarks, Gbk(remarks)}, {kSynopsis, Gbk(synopsis)},
            {kEpisodes, Gbk(lineNames)}, {kPlayText, Gbk(playText)}};
  }
};

const XmlCells kFullItem{"长夜行", "https://img.test/upload/vod/4521.jpg", "导演丙", "演员甲,演员乙", "国产剧 2023",
                         "大陆 国语", "全39集", "<p>一座城的二十年。</p>",
                         "第01集$https://v.test/1.html#第02集$https://v.test/2.html$$$第01集$https://v.test/1/"
                         "index.m3u8"};

// An item that names its children is read by the names, wherever they stand; one that does
// not is read by place, as the program always read it.
TEST(SourceAnswerTest, XmlItemsOfEveryLayoutFillEveryCell) {
  using namespace video_xml;
  XmlCells placedOnly = kFullItem;
  placedOnly.genre = "国产剧";  // by place no year is read
  XmlCells listItem{"长夜行", "", "", "", "国产剧", " ", "全39集", "", "$$$", ""};
  XmlCells oneGroup = kFullItem;
  oneGroup.playText = "第01集$x$$$";
  oneGroup.lineNames = "m3u8$$$";
  XmlCells chineseFlags = kFullItem;
  chineseFlags.lineNames = "高清$$$";
  XmlCells noYear = kFullItem;
  noYear.genre = "国产剧";
  struct Case {
    const char* name;
    std::string video;
    XmlCells cells;
  };
  const Case cases[] = {
      {"today", Today(), kFullItem},
      // The older layout: a second <type> after the first, which shifts every later child.
      {"older_with_a_second_type",
       Video({kLast, kId, kTid, kName, kType, "<type>电视剧</type>", kPic, kLang, kArea, kYear, kState, kNote,
              kActor, kDirector, kDl, kDes}),
       kFullItem},
      {"another_order",
       Video({kDes, kDl, kDirector, kActor, kNote, kState, kYear, kArea, kLang, kPic, kType, kName, kTid, kId,
              kLast}),
       kFullItem},
      // A list answer: only the children a list shows, with the player's name where a picture
      // would stand by place.
      {"list_answer", Video({kLast, kId, kTid, kName, kType, "<dt>dplayer</dt>", kNote}), listItem},
      {"named_without_a_year",
       Video({kLast, kId, kTid, kName, kType, kPic, kLang, kArea, kState, kNote, kActor, kDirector, kDl, kDes}),
       noYear},
      {"empty_year", Video({kLast, kId, kTid, kName, kType, kPic, kLang, kArea, "<year></year>", kState, kNote,
                            kActor, kDirector, kDl, kDes}),
       noYear},
      {"one_play_group",
       Video({kName, kType, kYear, kPic, kLang, kArea, kNote, kActor, kDirector,
              "<dl><dd flag=\"m3u8\">第01集$x</dd></dl>", kDes}),
       oneGroup},
      {"flags_in_chinese_and_missing",
       Video({kName, kType, kYear, kPic, kLang, kArea, kNote, kActor, kDirector,
              "<dl><dd flag=\"高清\"><![CDATA[第01集$https://v.test/1.html#第02集$https://v.test/2.html]]></dd>"
              "<dd><![CDATA[第01集$https://v.test/1/index.m3u8]]></dd></dl>", kDes}),
       chineseFlags},
      // Children of other names: by place, as ever.
      {"unnamed_children_by_place",
       Video({kLast, kId, kTid, "<title><![CDATA[长夜行]]></title>", kType, kPic, kLang, kArea, kYear, kState,
              kNote, kActor, kDirector, kDl, kDes}),
       placedOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlTree xml;
    const SourceRows source = ReadSourceAnswer(RssAnswer({c.video}), Gbk("源"), xml);
    ASSERT_EQ(source.rows.size(), 1u);
    EXPECT_EQ(source.rows[0], c.cells.Row("源"));
  }
}

// Today's layout read by the names gives every cell that reading it by place gave, but for the
// year now added to the genre: in UTF-8 and in code page 936, with entities, character
// references, markup inside a text and empty children.
TEST(SourceAnswerTest, TodaysXmlLayoutReadsAsItDidByPlace) {
  namespace v = video_xml;
  const std::vector<std::string> videos = {
      v::Today(),
      v::Video({v::kLast, v::kId, v::kTid, "<name>A &amp; B &#20013;&#x6587;</name>", "<type/>",
                "<pic> p?a=1&amp;b=2 </pic>", "<lang></lang>", v::kArea, "<year>2020</year>", v::kState,
                "<note>第<b>1</b>集</note>", "<actor/>", v::kDirector,
                "<dl><dd flag=\"高清\">a$1</dd><dd flag=\"m3u8\"><![CDATA[b$2]]></dd><dd>c$3</dd></dl>",
                "<des>x&lt;y</des>"}),
      v::Video({v::kLast, v::kId, v::kTid, v::kName, v::kType, v::kPic, v::kLang, v::kArea, v::kYear, v::kState,
                v::kNote, v::kActor, v::kDirector, "<dl/>", "<des><![CDATA[]]></des>"}),
  };
  for (const std::string encoding : {"utf-8", "gbk"}) {
    SCOPED_TRACE(encoding);
    std::string answer = RssAnswer(videos, encoding);
    if (encoding == "gbk") answer = Gbk(answer);
    XmlTree xml;
    const SourceRows source = ReadSourceAnswer(answer, "s", xml);
    ASSERT_EQ(source.rows.size(), videos.size());
    const bool utf8 = encoding == "utf-8";
    for (std::size_t j = 0; j < videos.size(); ++j) {
      SCOPED_TRACE(j);
      const std::string item = "rss/@1/@" + std::to_string(j + 1);
      auto placed = [&](const char* suffix) {
        const std::string text = xml.Text(item + suffix);
        return utf8 ? Utf8ToAnsi(text) : text;
      };
      auto playGroup = [&](const char* suffix) {
        const std::string text = xml.Text(item + suffix);
        return utf8 ? PlayTextToAnsi(text) : text;
      };
      auto flag = [&](const char* suffix) {
        const std::string text = xml.Attribute(item + suffix, "flag");
        return utf8 ? Utf8ToAnsi(text) : text;
      };
      const std::string names = flag("/@14/@1").empty() && flag("/@14/@2").empty()
                                    ? std::string()
                                    : flag("/@14/@1") + "$$$" + flag("/@14/@2");
      using namespace result_column;
      const RowCells byPlace = {
          {kName, placed("/@4")},
          {kPoster, placed("/@6")},
          {kSource, "s"},
          {kDirector, placed("/@13")},
          {kActors, placed("/@12")},
          {kGenreYear, placed("/@5") + " " + placed("/@9")},
          {kAreaLanguage, placed("/@8") + " " + placed("/@7")},
          {kRemarks, placed("/@11")},
          {kSynopsis, placed("/@15")},
          {kEpisodes, names},
          {kPlayText, playGroup("/@14/@1") + "$$$" + playGroup("/@14/@2")}};
      EXPECT_EQ(source.rows[j], byPlace);
      if (j == 1) {
        EXPECT_EQ(names, Gbk("高清$$$m3u8")) << "a flag in either code page";
      }
    }
  }
}

}  // namespace
}  // namespace mm
