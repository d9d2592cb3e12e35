#include "search/search_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/abort_signal.h"
#include "support/memory_form.h"
#include "support/nested_text.h"
#include "support/recording_server.h"
#include "support/scoped_program_directory.h"
#include "support/temporary_directory.h"
#include "support/three_site_search.h"
#include "support/wait_for.h"
#include "util/encoding.h"
#include "util/program_directory.h"
#include "util/xml_tree.h"

namespace mm {
namespace {

using test::CannedResponse;
using test::MemoryForm;
using test::RecordingServer;

// A JSON answer in the newer shape ("total" and "list") or the older one ("page.recordcount" and
// "data"), with `items` items numbered from 1. `count` is written as given, so a test can make
// it a string.
std::string JsonAnswer(bool pageShape, const std::string& count, int items,
                       const std::string& extraItemMembers = "") {
  std::string list;
  for (int i = 1; i <= items; ++i) {
    if (i > 1) list += ",";
    std::string n = std::to_string(i);
    list += "{\"vod_id\":" + n + ",\"vod_name\":\"名字" + n + "\",\"type_name\":\"动作片\"," +
            "\"vod_pic\":\"http://img/" + n + ".jpg\",\"vod_actor\":\"演员" + n +
            "\",\"vod_director\":\"导演" + n + "\",\"vod_area\":\"大陆\",\"vod_lang\":\"国语\"," +
            "\"type_year\":\"2020\",\"vod_remarks\":\"HD\",\"vod_content\":\"<p>简介" + n +
            "</p>\",\"vod_duration\":\"90分钟\",\"vod_play_url\":\"第01集$http://p/" + n +
            "#第02集$http://q/" + n + "\"" + extraItemMembers + "}";
  }
  if (pageShape) {
    return "{\"status\":1,\"page\":{\"pageindex\":1,\"pagecount\":2,\"pagesize\":20,\"recordcount\":" +
           count + "},\"data\":[" + list + "]}";
  }
  return "{\"code\":1,\"msg\":\"数据列表\",\"page\":1,\"pagecount\":2,\"limit\":\"20\",\"total\":" +
         count + ",\"list\":[" + list + "]}";
}

// An RSS-shaped answer in UTF-8, children of <video> in the order the sites use.
std::string XmlAnswer(int recordCount, int items, bool twoGroups = true) {
  std::string videos;
  for (int i = 1; i <= items; ++i) {
    std::string n = std::to_string(i);
    videos += "<video><last>2024-01-01</last><id>" + n + "</id><tid>1</tid><name><![CDATA[片名" + n +
              "]]></name><type>剧情</type><pic>http://img/x" + n +
              ".jpg</pic><lang>粤语</lang><area>香港</area><year>2019</year><state>0</state>" +
              "<note><![CDATA[更新至10集]]></note><actor><![CDATA[主演" + n +
              "]]></actor><director><![CDATA[导演" + n + "]]></director><dl><dd flag=\"web\">" +
              "<![CDATA[第01集$http://w/" + n + "]]></dd>" +
              (twoGroups ? "<dd flag=\"m3u8\"><![CDATA[第01集$http://s/" + n + ".m3u8]]></dd>" : "") +
              "</dl><des><![CDATA[<p>剧情简介" + n + "</p>]]></des></video>";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"5.1\"><list page=\"1\" "
         "pagecount=\"3\" pagesize=\"20\" recordcount=\"" +
         std::to_string(recordCount) + "\">" + videos + "</list></rss>";
}

// Each test gets its own program directory with its own INI, written as code page 936 as the
// users' editors save it.
class SearchWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.图片框2().SetVisible(true);  // StartSearch shows the cover before the worker runs
  }

  // Sources as "prefix|name" lines (UTF-8 here, written out as code page 936).
  void WriteIni(int count, const std::vector<std::string>& lines) {
    std::string ini = "[源站配置]\r\n数量=" + std::to_string(count) + "\r\n[源站]\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty()) ini += std::to_string(i + 1) + "=" + lines[i] + "\r\n";
    }
    dir_.WriteFile(u8"源站配置.ini", Gbk(ini));
  }

  void Search(const std::string& keyword = "") {
    form_.编辑框1().SetText(Gbk(keyword));
    form_.ClearLog();
    SearchContext context{.form = form_, .xml = xml_, .counts = counts_, .timeoutSeconds = 1};
    RunSearch(context);
  }

  // A search for "k" on a thread of its own with the client's 15-second time-out, as the window
  // starts one; `done` is set when it has ended.
  std::thread SearchInBackground(const AbortSignal& abort, std::atomic<bool>& done) {
    form_.编辑框1().SetText("k");
    background_ = std::make_unique<SearchContext>(
        SearchContext{.form = form_, .xml = xml_, .counts = counts_, .abort = &abort, .timeoutSeconds = 15});
    return std::thread([this, &done] {
      RunSearch(*background_);
      done = true;
    });
  }

  std::string Cell(int row, int column) { return form_.超级列表框1().Cell(row, column); }
  int Rows() { return form_.超级列表框1().RowCount(); }

  test::ScopedProgramDirectory dir_;
  MemoryForm form_;
  XmlTree xml_;
  SearchCounts counts_;
  RecordingServer server_;
  std::unique_ptr<SearchContext> background_;
};

// One source's answer and what it adds: its rows (the count the final title shows too), and the
// first row's name.
struct AnswerCase {
  const char* name;
  CannedResponse response;
  int expectedRows;
  std::string firstName = "";  // UTF-8; checked when there are rows
};

CannedResponse Body(std::string body) { return CannedResponse{.body = std::move(body)}; }

TEST_F(SearchWorkerTest, EachAnswerAddsTheRowsItHoldsUpToTwenty) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string shortAnswer = "{\"total\":1,\"list\":[{\"vod_id\":1,\"vod_name\":\"慢站片名\"}]}";
  const std::string gbkXml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><rss><list recordcount=\"1\">"
                             "<video><a/><b/><c/><name>" + Gbk("国语片") + "</name></video></list></rss>";
  using test::BodyFraming;
  const AnswerCase cases[] = {
      {"total_35_gives_20", Body(JsonAnswer(false, "35", 25)), 20, "名字1"},
      // A site whose page holds fewer titles than its count: rows, and a count in the title, for
      // the titles it sent.
      {"total_15_with_10_items_gives_10", Body(JsonAnswer(false, "15", 10)), 10, "名字1"},
      {"total_35_with_10_items_gives_10", Body(JsonAnswer(false, "35", 10)), 10, "名字1"},
      {"total_0_with_items_gives_none", Body(JsonAnswer(false, "0", 5)), 0},
      {"total_as_string", Body(JsonAnswer(false, "\"3\"", 3)), 3, "名字1"},
      {"total_negative", Body(JsonAnswer(false, "-4", 3)), 0},
      {"total_missing_reads_0", Body("{\"list\":[{\"vod_id\":1,\"vod_name\":\"a\"}]}"), 0},
      {"total_3_with_an_empty_list", Body("{\"total\":3,\"list\":[]}"), 0},
      {"null_places_in_the_list_give_no_rows",
       Body("{\"total\":3,\"list\":[null,{\"vod_id\":2,\"vod_name\":\"b\"},\"x\"]}"), 1, "b"},
      {"recordcount_shape", Body(JsonAnswer(true, "4", 4)), 4, "名字1"},
      {"recordcount_shape_35", Body(JsonAnswer(true, "35", 30)), 20, "名字1"},
      {"xml_recordcount_35", Body(XmlAnswer(35, 22)), 20, "片名1"},
      {"xml_recordcount_2", Body(XmlAnswer(2, 2)), 2, "片名1"},
      {"xml_recordcount_0", Body(XmlAnswer(0, 2)), 0},
      {"xml_recordcount_5_with_2_items_gives_2", Body(XmlAnswer(5, 2)), 2, "片名1"},
      // A byte-order mark before the JSON, as PHP scripts saved with one send it.
      {"bom_before_brace", Body(bom + JsonAnswer(false, "3", 3)), 3, "名字1"},
      {"bom_before_recordcount_shape", Body(bom + JsonAnswer(true, "2", 2)), 2, "名字1"},
      {"bom_before_xml", Body(bom + XmlAnswer(1, 1)), 1, "片名1"},
      {"two_boms_add_nothing", Body(bom + bom + JsonAnswer(false, "3", 3)), 0},
      {"blank_before_brace_adds_nothing", Body(" " + JsonAnswer(false, "3", 3)), 0},
      {"xml_declared_gb2312_stays_as_is", Body(gbkXml), 1, "国语片"},
      {"xml_undeclared_utf8",
       Body("<rss><list recordcount=\"1\"><video><a/><b/><c/><name>中文</name></video></list></rss>"), 1,
       "中文"},
      {"truncated_json", Body(JsonAnswer(false, "3", 3).substr(0, 100)), 0},
      {"neither_json_nor_xml", Body("<html><body>502 Bad Gateway</body></html>"), 0},
      {"empty_answer", Body(""), 0},
      // "recordcount" only inside a synopsis sends the reader to the page paths, which this
      // answer lacks.
      {"recordcount_word_in_a_value",
       Body(JsonAnswer(false, "3", 3, ",\"vod_blurb\":\"no recordcount here\"")), 0},
      // How sites end their answers: in chunks that split characters, without a length up to the
      // close, and a byte at a time from a slow server.
      {"json_chunked",
       CannedResponse{.body = JsonAnswer(false, "3", 3), .framing = BodyFraming::kChunked}, 3, "名字1"},
      {"xml_chunked", CannedResponse{.body = XmlAnswer(2, 2), .framing = BodyFraming::kChunked}, 2,
       "片名1"},
      {"json_ended_by_close",
       CannedResponse{.body = JsonAnswer(false, "3", 3), .framing = BodyFraming::kClose}, 3, "名字1"},
      {"xml_ended_by_close", CannedResponse{.body = XmlAnswer(2, 2), .framing = BodyFraming::kClose}, 2,
       "片名1"},
      // Short answers: every byte costs a millisecond or more, and the whole request has 4 s.
      {"json_byte_by_byte", CannedResponse{.body = shortAnswer, .byteDelayMs = 1}, 1, "慢站片名"},
      {"json_chunked_byte_by_byte",
       CannedResponse{.body = bom + shortAnswer, .framing = BodyFraming::kChunked, .byteDelayMs = 1}, 1,
       "慢站片名"},
  };
  WriteIni(1, {server_.Url("/api?wd=") + "|源一"});
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Serve("/api", c.response);
    Search("k");
    EXPECT_EQ(Rows(), c.expectedRows);
    EXPECT_EQ(counts_.rowCount, c.expectedRows);
    EXPECT_EQ(form_.Title(), Gbk("青柚 - 木棉 - k  共  " + std::to_string(c.expectedRows) + "  个资源"));
    if (c.expectedRows > 0) {
      EXPECT_EQ(Cell(0, 0), Gbk(c.firstName));
      EXPECT_EQ(Cell(0, 1), Gbk("源一"));
    }
    for (int row = 0; row < Rows(); ++row) EXPECT_NE(Cell(row, 0), "") << "row " << row << " has no name";
  }
}

TEST_F(SearchWorkerTest, JsonFieldsLandInTheirColumnsAsProgramText) {
  WriteIni(1, {server_.Url("/api?wd=") + "|源一"});
  server_.Serve("/api", CannedResponse{.body = JsonAnswer(false, "2", 2)});
  Search("名字");
  ASSERT_EQ(Rows(), 2);
  const std::pair<int, std::string> expected[] = {
      {0, "名字2"},         {1, "源一"},       {2, "http://img/2.jpg"}, {3, "导演2"},
      {4, "演员2"},         {5, "动作片 2020"}, {6, "大陆 国语"},         {7, "HD"},
      {8, "<p>简介2</p>"},  {9, "90分钟"},     {10, ""},
      {11, "第01集$http://p/2#第02集$http://q/2"},
  };
  for (const auto& [column, text] : expected) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Cell(1, column), Gbk(text));
  }
}

TEST_F(SearchWorkerTest, RowsAreAppendedBeforeTheirCellsInTheColumnOrder) {
  WriteIni(1, {server_.Url("/api?wd=") + "|s"});
  server_.Serve("/api", CannedResponse{.body = JsonAnswer(false, "1", 1)});
  Search("k");
  std::vector<std::string> ops;
  for (const std::string& entry : form_.Log()) {
    if (entry.rfind("超级列表框1 AppendRow", 0) == 0) ops.push_back("append");
    const std::string setCell = "超级列表框1 SetCell 0 ";
    if (entry.rfind(setCell, 0) == 0) {
      ops.push_back(entry.substr(setCell.size(), entry.find(' ', setCell.size()) - setCell.size()));
    }
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"append", "0", "2", "1", "3", "4", "5", "6", "7", "8", "9",
                                           "10", "11"}));
}

TEST_F(SearchWorkerTest, JsonFieldVariants) {
  struct Case {
    const char* name;
    std::string answer;
    int column;
    std::string expected;  // UTF-8
  };
  const Case cases[] = {
      {"vod_url_when_no_item_has_vod_play_url",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"vod_url\":\"a$u1\"}]}", 11, "a$u1"},
      {"type_year_is_the_year",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"type_name\":\"喜剧\",\"type_year\":\"2019\"}]}", 5,
       "喜剧 2019"},
      // What real answers carry.
      {"vod_year_only", "{\"total\":1,\"list\":[{\"vod_id\":1,\"type_name\":\"喜剧\",\"vod_year\":\"2019\"}]}",
       5, "喜剧 2019"},
      {"type_year_before_vod_year",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"type_name\":\"喜剧\",\"vod_year\":\"2019\",\"type_year\":2018}]}",
       5, "喜剧 2018"},
      {"empty_type_year_gives_way_to_vod_year",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"type_name\":\"喜剧\",\"type_year\":\"\",\"vod_year\":2019}]}",
       5, "喜剧 2019"},
      {"neither_year_leaves_genre_and_a_blank",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"type_name\":\"喜剧\"}]}", 5, "喜剧 "},
      {"number_and_boolean_read_as_text",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"vod_duration\":95.5,\"vod_remarks\":true}]}", 9,
       "95.5"},
      {"null_reads_empty", "{\"total\":1,\"list\":[{\"vod_id\":1,\"vod_name\":null}]}", 0, ""},
      {"data_array_with_recordcount",
       "{\"page\":{\"recordcount\":1},\"data\":[{\"vod_id\":7,\"vod_name\":\"甲\"}]}", 0, "甲"},
      {"escapes_and_newlines_in_play_text",
       "{\"total\":1,\"list\":[{\"vod_id\":1,\"vod_play_url\":\"a$u1\\r\\n#b$u2\"}]}", 11,
       "a$u1\r\n#b$u2"},
  };
  WriteIni(1, {server_.Url("/api?wd=") + "|s"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Serve("/api", CannedResponse{.body = c.answer});
    Search("k");
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, c.column), Gbk(c.expected));
  }
}

TEST_F(SearchWorkerTest, Utf8XmlAnswerIsConvertedAndReadByChildName) {
  WriteIni(1, {server_.Url("/xml?wd=") + "|源X"});
  server_.Serve("/xml", CannedResponse{.body = XmlAnswer(2, 2)});
  Search("k");
  ASSERT_EQ(Rows(), 2);
  const std::pair<int, std::string> expected[] = {
      {0, "片名1"},       {1, "源X"},           {2, "http://img/x1.jpg"},
      {3, "导演1"},       {4, "主演1"},         {5, "剧情 2019"},
      {6, "香港 粤语"},   {7, "更新至10集"},    {8, "<p>剧情简介1</p>"},
      {9, ""},            {10, "web$$$m3u8"},   {11, "第01集$http://w/1$$$第01集$http://s/1.m3u8"},
  };
  for (const auto& [column, text] : expected) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Cell(0, column), Gbk(text));
  }
}

TEST_F(SearchWorkerTest, AnXmlItemWithOnePlayGroupGetsATrailingSeparator) {
  WriteIni(1, {server_.Url("/xml?wd=") + "|s"});
  server_.Serve("/xml", CannedResponse{.body = XmlAnswer(1, 1, false)});
  Search("k");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 11), Gbk("第01集$http://w/1$$$"));
}

TEST_F(SearchWorkerTest, SourcesAreQueriedInOrderAndNameTheirRows) {
  RecordingServer second;
  WriteIni(3, {server_.Url("/a?q=") + "|甲站", "", second.Url("/b?q=") + "|乙站"});
  server_.Serve("/a", CannedResponse{.body = JsonAnswer(false, "2", 2)});
  second.Serve("/b", CannedResponse{.body = XmlAnswer(1, 1)});
  Search("");
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Cell(0, 1), Gbk("甲站"));
  EXPECT_EQ(Cell(1, 1), Gbk("甲站"));
  EXPECT_EQ(Cell(2, 1), Gbk("乙站"));
  EXPECT_EQ(Cell(2, 0), Gbk("片名1"));
  // An empty keyword still queries every source, with the prefix alone.
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/a?q=");
  ASSERT_EQ(second.RequestCount(), 1u);
  EXPECT_EQ(second.Requests()[0].target, "/b?q=");
}

TEST_F(SearchWorkerTest, KeywordIsSentAsPercentEscapedUtf8) {
  WriteIni(1, {server_.Url("/api?wd=") + "|s"});
  server_.Serve("/api", CannedResponse{.body = JsonAnswer(false, "1", 1)});
  Search("投屏 a");
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/api?wd=%E6%8A%95%E5%B1%8F%20a");
}

TEST_F(SearchWorkerTest, TitleBeforeAndAfterAndTheCoverHiddenAtTheEnd) {
  WriteIni(1, {server_.Url("/api?wd=") + "|s"});
  server_.Serve("/api", CannedResponse{.body = JsonAnswer(false, "7", 7)});
  Search("三体");
  std::vector<std::string> log = form_.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "超级列表框1 DeleteAllRows");
  EXPECT_EQ(log[1], "SetTitle " + Gbk("青柚 - 木棉 - 三体"));
  EXPECT_EQ(log[log.size() - 2], "SetTitle " + Gbk("青柚 - 木棉 - 三体  共  7  个资源"));
  EXPECT_EQ(log.back(), "图片框2 Hide");
  EXPECT_FALSE(form_.图片框2().IsVisible());
}

// The title counts the rows listed, not what the sites said they have: a short page, a full
// one and a failing site.
TEST_F(SearchWorkerTest, TheTitleCountsTheRowsListed) {
  using test::ThreeSiteSearch;
  dir_.WriteFile(u8"源站配置.ini", Gbk(ThreeSiteSearch::Serve(server_)));
  Search("k");
  ASSERT_EQ(Rows(), ThreeSiteSearch::kRows);
  EXPECT_EQ(Cell(ThreeSiteSearch::kShortItems - 1, 1), Gbk("短站"));
  EXPECT_EQ(Cell(ThreeSiteSearch::kRows - 1, 1), Gbk("满站"));
  EXPECT_EQ(counts_.rowCount, ThreeSiteSearch::kRows);
  EXPECT_EQ(form_.Title(), Gbk("青柚 - 木棉 - k  共  " + std::to_string(ThreeSiteSearch::kRows) + "  个资源"));
}

TEST_F(SearchWorkerTest, NoSourcesEmptiesTheListAndCountsZero) {
  struct Case {
    const char* name;
    bool writeIni;
    int count;
  };
  const Case cases[] = {{"missing_ini", false, 0}, {"count_0", true, 0}, {"count_negative", true, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.Path() / u8"源站配置.ini");
    if (c.writeIni) WriteIni(c.count, {server_.Url("/api?wd=") + "|s"});
    form_.超级列表框1().AppendRow();  // left over from an earlier search
    Search("无");
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(form_.Title(), Gbk("青柚 - 木棉 - 无  共  0  个资源"));
    EXPECT_EQ(server_.RequestCount(), 0u);
  }
}

TEST_F(SearchWorkerTest, AFailingSourceAddsNothingAndTheNextStillAnswers) {
  struct Case {
    const char* name;
    CannedResponse broken;
  };
  const Case cases[] = {
      {"silent", CannedResponse{.silent = true}},
      {"closed_midway", CannedResponse{.body = JsonAnswer(false, "3", 3), .closeMidway = true}},
      {"server_error", CannedResponse{.status = 500, .reason = "Internal Server Error"}},
  };
  RecordingServer good;
  good.Serve("/ok", CannedResponse{.body = JsonAnswer(false, "2", 2)});
  WriteIni(2, {server_.Url("/bad?q=") + "|坏", good.Url("/ok?q=") + "|好"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Serve("/bad", c.broken);
    Search("k");
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, 1), Gbk("好"));
  }
}

TEST_F(SearchWorkerTest, HostileAnswersNeverCrashOrHang) {
  std::string deep(100000, '[');
  const std::pair<const char*, CannedResponse> cases[] = {
      {"nested_100000_deep", CannedResponse{.body = "{\"total\":1,\"list\":" + deep}},
      {"nested_closed",
       CannedResponse{.body = "{\"total\":1,\"list\":[{\"vod_name\":" + deep + std::string(100000, ']') +
                              "}]}"}},
      {"invalid_utf8", CannedResponse{.body = "{\"total\":1,\"list\":[{\"vod_name\":\"\xFF\xFE\xC3\"}]}"}},
      {"entity_expansion",
       CannedResponse{.body = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;"
                              "&b;&b;&b;&b;&b;\">]><rss><list recordcount=\"1\"><video><a/><b/><c/>"
                              "<name>&c;&c;&c;</name></video></list></rss>"}},
      {"answer_above_the_cap",
       CannedResponse{.body = JsonAnswer(false, "1", 1), .repeatBodyTo = std::size_t{100} << 20}},
  };
  WriteIni(1, {server_.Url("/api?wd=") + "|s"});
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    server_.Serve("/api", response);
    Search("k");
    EXPECT_LE(Rows(), 1);
    EXPECT_EQ(form_.Title().rfind(Gbk("青柚 - 木棉 - k  共  "), 0), 0u);
  }
}

// An answer nested far deeper than any catalogue writes one adds no rows for its source, and
// the next source still answers; nesting well inside the limit reads as usual.
TEST_F(SearchWorkerTest, AnswersNestedPastTheLimitAddNoRows) {
  auto nested = [](int levels, const std::string& open, const std::string& inner, const std::string& close) {
    return test::Nested(levels, inner, open, close);
  };
  const std::string item = "{\"vod_id\":1,\"vod_name\":\"片名\",\"vod_play_url\":\"第01集$http://p/1\"";
  auto xml = [](const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><list recordcount=\"1\"><video><a/><b/><c/><name>" +
           name + "</name></video></list></rss>";
  };
  struct Case {
    const char* name;
    std::string body;
    int rows;
  };
  const Case cases[] = {
      {"json nested 100000 deep in a member",
       "{\"total\":1,\"list\":[" + item + ",\"x\":" + nested(100000, "[", "1", "]") + "}]}", 0},
      {"json objects nested 100000 deep",
       "{\"total\":1,\"list\":[" + item + ",\"x\":" + nested(100000, "{\"a\":", "1", "}") + "}]}", 0},
      {"xml nested 100000 deep in a name", xml(nested(100000, "<a>", "片名", "</a>")), 0},
      {"xml nested 100000 deep after the item",
       "<rss><list recordcount=\"1\"><video><a/><b/><c/><name>片名</name></video>" +
           nested(100000, "<v>", "", "</v>") + "</list></rss>",
       0},
      {"json nested 100 deep in a member",
       "{\"total\":1,\"list\":[" + item + ",\"x\":" + nested(100, "[", "1", "]") + "}]}", 1},
      {"xml nested 100 deep in a name", xml(nested(100, "<a>", "片名", "</a>")), 1},
  };
  server_.Serve("/next", Body(XmlAnswer(1, 1)));
  WriteIni(2, {server_.Url("/api?wd=") + "|s", server_.Url("/next?wd=") + "|n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Serve("/api", Body(c.body));
    Search("k");
    ASSERT_EQ(Rows(), c.rows + 1);
    if (c.rows) {
      EXPECT_EQ(Cell(0, 0), Gbk("片名"));
    }
    EXPECT_EQ(Cell(c.rows, 0), Gbk("片名1")) << "the next source's row";
  }
}

TEST_F(SearchWorkerTest, AnAbortedRunEndsAtOnceAndWritesNothingMore) {
  WriteIni(2, {server_.Url("/slow?q=") + "|s", server_.Url("/api?q=") + "|t"});
  server_.Serve("/slow", CannedResponse{.silent = true});
  server_.Serve("/api", CannedResponse{.body = JsonAnswer(false, "2", 2)});
  AbortSignal abort;
  std::atomic<bool> done{false};
  std::thread worker = SearchInBackground(abort, done);
  // Both sources are asked at once; the second answers at once, and its rows wait behind the
  // silent first source. Then the run is superseded.
  ASSERT_TRUE(test::WaitFor([&] { return server_.RequestCount() == 2; }, 10000));
  form_.ClearLog();
  abort.Abort();
  // Far below the 15-second time-out the silent source would otherwise hold the run for.
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 5000)) << "the run did not end within 5 s of the abort";
  worker.join();
  // Not the second source's rows, nor a title, nor the cover.
  EXPECT_TRUE(form_.Log().empty());
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(form_.图片框2().IsVisible());
}


// Every source is asked at once: these sources answer in any order, and the list still stands in
// source order.
class ParallelSearchTest : public SearchWorkerTest {
 protected:
  // Source i (from 1) at /s<i>, named 源<i>; its answer carries one title, 片<i>.
  void WriteSources(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
      lines.push_back(server_.Url("/s" + std::to_string(i) + "?wd=") + "|源" + std::to_string(i));
    }
    WriteIni(count, lines);
  }
  static std::string OneTitle(int i) {
    return "{\"total\":1,\"list\":[{\"vod_id\":1,\"vod_name\":\"片" + std::to_string(i) + "\"}]}";
  }
  void ExpectOneRowPerAnsweringSource(int count, const std::vector<int>& silent = {}) {
    int row = 0;
    for (int i = 1; i <= count; ++i) {
      if (std::find(silent.begin(), silent.end(), i) != silent.end()) continue;
      SCOPED_TRACE(i);
      EXPECT_EQ(Cell(row, 0), Gbk("片" + std::to_string(i)));
      EXPECT_EQ(Cell(row, 1), Gbk("源" + std::to_string(i)));
      ++row;
    }
    EXPECT_EQ(Rows(), row);
  }
};

TEST_F(ParallelSearchTest, RowsStandInSourceOrderWhenLaterSourcesAnswerFirst) {
  constexpr int kSources = 4;
  WriteSources(kSources);
  // The first source answers only once every source has been asked, the others at once: the
  // later sources are done long before the first.
  std::atomic<bool> released{false};
  server_.Route("/s1", [&](const test::RecordedRequest&) {
    released = test::WaitFor([&] { return server_.RequestCount() == kSources; }, 5000);
    return CannedResponse{.body = OneTitle(1)};
  });
  for (int i = 2; i <= kSources; ++i) {
    server_.Serve("/s" + std::to_string(i), CannedResponse{.body = OneTitle(i)});
  }
  Search("k");
  EXPECT_TRUE(released) << "the sources were not all asked while the first was pending";
  ExpectOneRowPerAnsweringSource(kSources);
  // Each source's row arrives in one piece, in source order.
  std::vector<std::string> appends;
  for (const std::string& entry : form_.Log()) {
    if (entry.rfind("超级列表框1 AppendRow", 0) == 0) appends.push_back(entry);
  }
  EXPECT_EQ(appends, (std::vector<std::string>{"超级列表框1 AppendRow 0", "超级列表框1 AppendRow 1",
                                               "超级列表框1 AppendRow 2", "超级列表框1 AppendRow 3"}));
}

TEST_F(ParallelSearchTest, SilentSourcesHoldTheOthersBackOnlyForTheirOwnTimeOut) {
  constexpr int kSources = 10;
  WriteSources(kSources);
  const std::vector<int> silent = {1, 5, 9};
  for (int i = 1; i <= kSources; ++i) {
    bool quiet = std::find(silent.begin(), silent.end(), i) != silent.end();
    server_.Serve("/s" + std::to_string(i),
                  quiet ? CannedResponse{.silent = true} : CannedResponse{.body = OneTitle(i)});
  }
  // Waited for together, three silent sources cost one time-out; one after another they would
  // cost three. The bound of two lies a whole time-out away from either. (What a search with
  // silent sources takes is measured in bench/search_bench.cpp.)
  constexpr int kTimeOutSeconds = 3;
  form_.编辑框1().SetText("k");
  SearchContext context{.form = form_, .xml = xml_, .counts = counts_, .timeoutSeconds = kTimeOutSeconds};
  const auto started = std::chrono::steady_clock::now();
  RunSearch(context);
  const double took = test::SecondsSince(started);
  ExpectOneRowPerAnsweringSource(kSources, silent);
  EXPECT_GE(took, kTimeOutSeconds - 0.5) << "the silent sources were not waited for";
  EXPECT_LT(took, 2 * kTimeOutSeconds) << "the silent sources were waited for one after another";
}

TEST_F(ParallelSearchTest, AnAbortEndsTenRequestsInFlightAtOnce) {
  constexpr int kSources = 10;
  WriteSources(kSources);
  for (int i = 1; i <= kSources; ++i) server_.Serve("/s" + std::to_string(i), CannedResponse{.silent = true});
  AbortSignal abort;
  std::atomic<bool> done{false};
  std::thread worker = SearchInBackground(abort, done);
  EXPECT_TRUE(test::WaitFor([&] { return server_.RequestCount() == kSources; }, 10000))
      << "not every source was asked at once";
  form_.ClearLog();
  const auto aborted = std::chrono::steady_clock::now();
  abort.Abort();
  // The run ends only when every request has ended, so this bounds all ten. A request that the
  // abort did not wake would hold it for the 15-second time-out; 2 s keeps clear of both that
  // and a busy machine. (How fast an abort ends them is measured in bench/search_bench.cpp.)
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 20000));
  EXPECT_LT(test::SecondsSince(aborted), 2.0);
  worker.join();
  EXPECT_TRUE(form_.Log().empty());
}

TEST_F(ParallelSearchTest, FortySourcesAllAnswerWithAtMostSixteenInFlight) {
  constexpr int kSources = 40;
  WriteSources(kSources);
  std::atomic<int> inFlight{0}, most{0};
  for (int i = 1; i <= kSources; ++i) {
    server_.Route("/s" + std::to_string(i), [&, i](const test::RecordedRequest&) {
      int now = ++inFlight;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --inFlight;
      return CannedResponse{.body = OneTitle(i)};
    });
  }
  Search("k");
  ExpectOneRowPerAnsweringSource(kSources);
  EXPECT_EQ(server_.RequestCount(), static_cast<std::size_t>(kSources));
  EXPECT_LE(most, 16);
  EXPECT_GT(most, 1);
  EXPECT_EQ(form_.Title(), Gbk("青柚 - 木棉 - k  共  40  个资源"));
}

TEST_F(ParallelSearchTest, TheKeywordIsReadOnceWhenTheSearchStarts) {
  WriteSources(2);
  // The first source's request changes the keyword box; the second source and the final title
  // still see the keyword the search started with.
  server_.Route("/s1", [&](const test::RecordedRequest&) {
    form_.编辑框1().SetText("changed");
    return CannedResponse{.body = OneTitle(1)};
  });
  server_.Serve("/s2", CannedResponse{.body = OneTitle(2)});
  Search("first");
  ASSERT_EQ(server_.RequestCount(), 2u);
  for (const auto& request : server_.Requests()) EXPECT_EQ(request.target.substr(request.target.find('?')), "?wd=first");
  EXPECT_EQ(form_.Title(), Gbk("青柚 - 木棉 - first  共  2  个资源"));
}

// Only web addresses are queried. A source line without "|" has an empty query prefix, so the
// keyword alone would go out as a host name; a gopher or file prefix would send raw bytes to a
// port or read a local file.
TEST_F(SearchWorkerTest, SourcesThatAreNoWebAddressMakeNoRequest) {
  test::ListeningProbe probe;
  const std::string target = "127.0.0.1:" + std::to_string(probe.Port());
  const std::pair<const char*, std::string> cases[] = {
      {"no separator", server_.Url("/s?q=")},
      {"gopher", "gopher://" + target + "/_GET%20/x%0D%0A|g"},
      {"file", "file:///etc/hostname?|f"},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    WriteIni(1, {line});
    Search(target);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(probe.Connected());
    EXPECT_EQ(server_.RequestCount(), 0u);
  }
}

// What a search says when it ends with nothing to show for a reason other than the keyword:
// no source configured, or no source that answered. A search that some source answered says
// nothing besides its title.
class SearchOutcomeTest : public SearchWorkerTest {
 protected:
  enum class Box { kNone, kNoSource, kNoAnswer };
  enum class Where { kBesideProgram, kUsersFolder };

  std::filesystem::path ConfigPath(Where where) const {
    return (where == Where::kBesideProgram ? dir_.Path() : dir_.User().ConfigFolder()) / u8"源站配置.ini";
  }
  static std::string PathText(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return Utf8ToAnsi(std::string(utf8.begin(), utf8.end()));
  }
  std::string Expected(Box box, Where where) const {
    const std::string path = PathText(ConfigPath(where));
    if (box == Box::kNoSource) return Gbk("没有配置源站：请在 ") + path + Gbk(" 中写入源站");
    return Gbk("所有源站都没有回应：请检查网络或 ") + path + Gbk(" 中的源站地址");
  }

  // Runs a search and checks its last words: the title, the cover hidden, then the box, if
  // any, and nothing after it.
  void ExpectOutcome(Box box, Where where) {
    const std::size_t before = form_.Messages().size();
    Search("k");
    const std::vector<std::string> messages = form_.Messages();
    const std::vector<std::string> log = form_.Log();
    if (box == Box::kNone) {
      EXPECT_EQ(messages.size(), before);
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "图片框2 Hide");
      return;
    }
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back(), Expected(box, where));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].rfind("SetTitle " + Gbk("青柚 - 木棉 - k  共  "), 0), 0u);
    EXPECT_EQ(log[log.size() - 2], "图片框2 Hide");
    EXPECT_EQ(log.back(), "ShowMessage " + messages.back());
  }

  void RemoveBothFiles() {
    std::filesystem::remove(ConfigPath(Where::kBesideProgram));
    std::filesystem::remove(ConfigPath(Where::kUsersFolder));
  }
};

TEST_F(SearchOutcomeTest, NoSourceConfiguredNamesTheFileToWrite) {
  struct Case {
    const char* name;
    const char* ini;  // UTF-8, written as code page 936; null for no file
    Where file;       // where it is written, and so the file the box must name
  };
  const Case cases[] = {
      {"no file anywhere: the user's file", nullptr, Where::kUsersFolder},
      {"count 0 beside the program", "[源站配置]\r\n数量=0\r\n[源站]\r\n1=http://127.0.0.1:9/?wd=|s\r\n",
       Where::kBesideProgram},
      {"no count key beside the program", "[源站配置]\r\n解析地址=\r\n", Where::kBesideProgram},
      {"count 0 in the user's file", "[源站配置]\r\n数量=0\r\n", Where::kUsersFolder},
      {"count without digits in the user's file", "[源站配置]\r\n数量=两个\r\n", Where::kUsersFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveBothFiles();
    std::filesystem::remove_all(dir_.User().ConfigFolder());
    if (c.ini != nullptr) {
      std::filesystem::create_directories(ConfigPath(c.file).parent_path());
      ASSERT_TRUE(test::TemporaryDirectory::WriteFileAt(ConfigPath(c.file), Gbk(c.ini)));
    }
    ExpectOutcome(Box::kNoSource, c.file);
    EXPECT_EQ(server_.RequestCount(), 0u);
    // The folder the box names is there, so that the file can be saved into it at once.
    EXPECT_TRUE(std::filesystem::is_directory(ConfigPath(c.file).parent_path()));
  }
}

// Failed: no answer, an error status, or an answer that is no catalogue. Answered: rows, or a
// catalogue document with a success status, even one that lists nothing.
TEST_F(SearchOutcomeTest, EveryConfiguredSourceFailedOrOneAnswered) {
  const std::string emptyJson = "{\"code\":1,\"msg\":\"数据列表\",\"page\":1,\"pagecount\":0,\"limit\":\"20\",\"total\":0,\"list\":[]}";
  const std::string emptyXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"5.1\"><list page=\"1\" "
                               "pagecount=\"0\" pagesize=\"20\" recordcount=\"0\"></list></rss>";
  const CannedResponse silent{.silent = true};
  const CannedResponse serverError{.status = 500, .reason = "Internal Server Error"};
  const CannedResponse badGateway{.status = 502, .reason = "Bad Gateway", .body = "<html><body>502</body></html>"};
  const CannedResponse notFoundWithJson{.status = 404, .reason = "Not Found", .body = emptyJson};
  const CannedResponse parkedPage{.body = "<!DOCTYPE html><html><head><title>域名出售</title></head><body></body></html>"};
  const CannedResponse xhtmlPage{.body = "<?xml version=\"1.0\"?><html><body>维护中</body></html>"};
  const CannedResponse emptyBody{.body = ""};
  const CannedResponse brokenJson{.body = "{\"total\":1,\"list\":[{\"vod_name\""};
  const CannedResponse closedMidway{.body = JsonAnswer(false, "3", 3), .closeMidway = true};
  const CannedResponse unreachable{.status = -1};  // served by nobody: a closed loopback port
  struct Case {
    const char* name;
    std::vector<CannedResponse> sources;  // one per configured source
    Box box;
  };
  const Case cases[] = {
      {"three dead: silent, 500, unreachable", {silent, serverError, unreachable}, Box::kNoAnswer},
      {"error pages and a parked domain", {badGateway, notFoundWithJson, parkedPage}, Box::kNoAnswer},
      {"nothing readable with success", {emptyBody, brokenJson, xhtmlPage}, Box::kNoAnswer},
      {"an answer broken off", {closedMidway}, Box::kNoAnswer},
      {"one of three alive with titles", {silent, serverError, Body(JsonAnswer(false, "2", 2))}, Box::kNone},
      {"one of three alive with an empty JSON list", {serverError, Body(emptyJson), parkedPage}, Box::kNone},
      {"one of three alive with an empty XML list", {Body(emptyXml), silent, emptyBody}, Box::kNone},
      {"a JSON answer without counts still answered", {Body("{\"code\":0,\"msg\":\"暂无数据\"}")}, Box::kNone},
  };
  const int unreachablePort = test::UnusedLoopbackPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      const std::string path = "/s" + std::to_string(i + 1);
      if (c.sources[i].status == -1) {
        lines.push_back("http://127.0.0.1:" + std::to_string(unreachablePort) + path + "?wd=|dead");
        continue;
      }
      server_.Serve(path, c.sources[i]);
      lines.push_back(server_.Url(path + "?wd=") + "|s" + std::to_string(i + 1));
    }
    WriteIni(static_cast<int>(lines.size()), lines);
    ExpectOutcome(c.box, Where::kBesideProgram);
  }
}

// The example the package installs lists placeholder sites that never answer: a newcomer who
// copies it unchanged is told to look at the addresses. The placeholders are names under the
// reserved .example domain, whose lookup leaves the machine outside the test namespace, so the
// case runs only inside it (as the test command runs every test).
TEST_F(SearchOutcomeTest, TheShippedExampleUnchangedNamesItsAddresses) {
  if (std::getenv("MUMIAN_IN_NETNS") == nullptr) GTEST_SKIP() << "runs only inside scripts/netns-run";
  for (Where where : {Where::kBesideProgram, Where::kUsersFolder}) {
    SCOPED_TRACE(where == Where::kBesideProgram ? "beside the program" : "in the user's folder");
    RemoveBothFiles();
    std::filesystem::create_directories(ConfigPath(where).parent_path());
    std::filesystem::copy_file(std::filesystem::path(MUMIAN_DATA_DIR) / u8"源站配置.ini", ConfigPath(where));
    ExpectOutcome(Box::kNoAnswer, where);
  }
}

// A program installed under a prefix ships the example beside its documentation; the box
// names it as well.
TEST_F(SearchOutcomeTest, AnInstalledProgramAlsoNamesItsExample) {
  const std::filesystem::path prefix = dir_.Path() / "prefix";
  const std::filesystem::path example = prefix / "share" / "doc" / "mumian" / u8"源站配置.ini";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(example.parent_path());
  ASSERT_TRUE(test::TemporaryDirectory::WriteFileAt(example, "; example\r\n"));
  OverrideProgramDirectory(prefix / "bin");
  const std::size_t before = form_.Messages().size();
  Search("k");
  OverrideProgramDirectory(dir_.Path());
  ASSERT_EQ(form_.Messages().size(), before + 1);
  EXPECT_EQ(form_.Messages().back(),
            Expected(Box::kNoSource, Where::kUsersFolder) + Gbk("\n示例文件：") + PathText(example));
}

}  // namespace
}  // namespace mm
