// Addresses holding characters that code page 936 lacks, from a catalogue site's answer to the
// three buttons: the search reads the answer, the title's episodes are loaded from the row, and
// Play, Copy and Cast hand on the address the site gave, percent-encoded as a browser sends it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "cast/av_transport.h"
#include "search/search_worker.h"
#include "support/fake_renderer.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/recording_desktop.h"
#include "support/recording_server.h"
#include "support/scoped_program_directory.h"
#include "title/episode_list.h"
#include "title/play_and_copy.h"
#include "util/encoding.h"
#include "util/key_value_table.h"
#include "util/xml_tree.h"

namespace mm {
namespace {

using test::CannedResponse;

constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";

std::string JsonAnswer(const std::string& name, const std::string& playText) {
  return "{\"code\":1,\"page\":1,\"pagecount\":1,\"limit\":\"20\",\"total\":1,\"list\":[{\"vod_id\":1,"
         "\"vod_name\":\"" + name + "\",\"vod_play_url\":\"" + playText + "\"}]}";
}

std::string XmlAnswer(const std::string& name, const std::string& online, const std::string& file) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"5.1\"><list page=\"1\" pagecount=\"1\" "
         "pagesize=\"20\" recordcount=\"1\"><video><last>2024-01-01</last><id>1</id><tid>1</tid><name><![CDATA[" +
         name + "]]></name><type>x</type><pic>p</pic><lang>l</lang><area>a</area><year>2024</year><state>0</state>"
         "<note></note><actor></actor><director></director><dl><dd flag=\"web\"><![CDATA[" + online +
         "]]></dd><dd flag=\"m3u8\">" + file + "</dd></dl><des></des></video></list></rss>";
}

TEST(CatalogueAddressTest, PlayCopyAndCastGetThePercentEncodedAddress) {
  struct Row {
    const char* name;
    std::string answer;   // UTF-8, as the site sends it
    std::string title;    // expected name cell, UTF-8
    std::string online;   // expected 编辑框2 (program text written in UTF-8)
    std::string file;     // expected 编辑框3
  };
  const std::vector<Row> rows = {
      {"Hangul in a JSON answer",
       JsonAnswer("한국 영화", "第01集$http://v.example/한국/1.m3u8#第02集$http://v.example/한국/2.m3u8"),
       "?? ??", "http://v.example/%ED%95%9C%EA%B5%AD/1.m3u8", "http://v.example/%ED%95%9C%EA%B5%AD/1.m3u8"},
      {"emoji in a JSON answer",
       JsonAnswer("片\xF0\x9F\x98\x80", "第01集$http://v.example/\xF0\x9F\x98\x80.html$$$第01集$http://v.example/\xF0\x9F\x98\x80.m3u8"),
       "片?", "http://v.example/%F0%9F%98%80.html", "http://v.example/%F0%9F%98%80.m3u8"},
      {"escaped Hangul in a JSON answer", JsonAnswer("\\uD55C", "EP1$http://v.example/\\uD55C.m3u8"),
       "?", "http://v.example/%ED%95%9C.m3u8", "http://v.example/%ED%95%9C.m3u8"},
      {"ñ in an XML answer",
       XmlAnswer("España", "第01集$http://v.example/españa/1.html", "第01集$http://v.example/españa/1.m3u8"),
       "Espa?a", "http://v.example/espa%C3%B1a/1.html", "http://v.example/espa%C3%B1a/1.m3u8"},
      {"Hangul as character references in an XML answer",
       XmlAnswer("&#xD55C;", "第01集$http://v.example/a.html", "第01集$http://v.example/&#xD55C;&#xAD6D;.m3u8"),
       "&#xD55C;", "http://v.example/a.html", "http://v.example/%ED%95%9C%EA%B5%AD.m3u8"},
      {"euro sign in an XML answer",
       XmlAnswer("HD 5€", "HD 5€$http://v.example/1.html?p=5€", "HD 5€$http://v.example/1.m3u8?p=5€"),
       "HD 5€", "http://v.example/1.html?p=5€", "http://v.example/1.m3u8?p=5€"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScopedProgramDirectory dir;
    test::RecordingServer site;
    site.Serve("/api", CannedResponse{.body = row.answer});
    ASSERT_TRUE(dir.WriteFile(u8"源站配置.ini",
                              Gbk("[源站配置]\r\n数量=1\r\n[源站]\r\n1=" + site.Url("/api?wd=") + "|站\r\n")));
    test::MemoryForm form;
    form.编辑框1().SetText("k");
    XmlTree xml;
    SearchCounts counts;
    SearchContext search{.form = form, .xml = xml, .counts = counts, .timeoutSeconds = 5};
    RunSearch(search);
    ASSERT_EQ(form.超级列表框1().RowCount(), 1);
    EXPECT_EQ(form.超级列表框1().Cell(0, 0), Gbk(row.title));

    // The title is shown: its play text becomes the episode files and the address boxes.
    ASSERT_GE(LoadEpisodes(form, form.超级列表框1().Cell(0, 11)), 1);
    EXPECT_EQ(form.编辑框2().Text(), Gbk(row.online));
    EXPECT_EQ(form.编辑框3().Text(), Gbk(row.file));

    test::RecordingDesktop desktop;
    PlayEpisode(form, desktop);
    if (IsStreamAddress(Gbk(row.online))) {
      // Without a 解析地址 a stream plays here: the player's playlist names the same address.
      ASSERT_EQ(desktop.playlists.size(), 1u);
      std::ifstream in(desktop.playlists[0], std::ios::binary);
      const std::string playlist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(playlist.find("\r\n" + AnsiToUtf8(Gbk(row.online)) + "\r\n"), std::string::npos) << playlist;
    } else {
      EXPECT_EQ(desktop.opened, std::vector<std::string>{Gbk(row.online)});
    }
    CopyFileAddress(form, desktop);
    EXPECT_EQ(desktop.clipboard, std::vector<std::string>{Gbk(row.file)});

    test::FakeRenderer renderer({.services = {{kAvTransport, "/AVTransport/control"}}});
    test::OwnedRegistry registry;
    ValueList services;
    services.Append(KeyValueTable::FromArguments(
        {"serviceType", kAvTransport, "controlURL", "/AVTransport/control", "serviceId", "urn:upnp-org:serviceId:AVTransport"}));
    KeyValueTable device = KeyValueTable::FromArguments(
        {"uuid", "tv", "name", "TV", "url", renderer.BaseUrl(), "location", renderer.Location()});
    device.Set("service", services);
    registry.devices.Append(device);
    EXPECT_TRUE(CastToDevice(form.编辑框3().Text(), 1, registry.View(), form.超级列表框1().Cell(0, 0)).ok);
    const std::vector<test::RecordedRequest> soap = renderer.SoapRequests();
    ASSERT_FALSE(soap.empty());
    // The body is UTF-8; the address is in it as the user's player will ask for it.
    EXPECT_NE(soap[0].body.find("<CurrentURI>" + row.file + "</CurrentURI>"), std::string::npos) << soap[0].body;
  }
}

}  // namespace
}  // namespace mm
