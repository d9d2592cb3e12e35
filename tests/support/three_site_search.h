#pragma once
// Three local catalogue sites as real ones answer a search: one whose page holds fewer items than
// the count it gives, one with a full page of a longer list, and one that fails. Shared by the
// search worker's tests and both windows', which must all show the same count.

#include <string>

#include "support/recording_server.h"

namespace mm::test {

struct ThreeSiteSearch {
  static constexpr int kShortItems = 2;   // of a count of 15
  static constexpr int kFullItems = 20;   // of a count of 53: one page
  static constexpr int kRows = kShortItems + kFullItems;

  // A newer-shape JSON answer with `items` items named "<prefix>1", "<prefix>2", ... (UTF-8).
  static std::string JsonAnswer(int total, int items, const std::string& prefix) {
    std::string list;
    for (int i = 1; i <= items; ++i) {
      const std::string n = std::to_string(i);
      if (i > 1) list += ",";
      list += "{\"vod_id\":" + n + ",\"vod_name\":\"" + prefix + n + "\",\"type_name\":\"动作片\"," +
              "\"vod_year\":\"2019\",\"vod_play_url\":\"第01集$http://p/" + n + ".m3u8\"}";
    }
    const int pages = (total + 19) / 20;
    return "{\"code\":1,\"msg\":\"数据列表\",\"page\":1,\"pagecount\":" + std::to_string(pages) +
           ",\"limit\":\"20\",\"total\":" + std::to_string(total) + ",\"list\":[" + list + "]}";
  }

  // Serves the three answers on `server` and gives the configuration file's text (UTF-8), the
  // sites named 短站, 满站 and 坏站 in that order.
  static std::string Serve(RecordingServer& server) {
    server.Serve("/short", {.body = JsonAnswer(15, kShortItems, "短")});
    server.Serve("/full", {.body = JsonAnswer(53, kFullItems, "满")});
    server.Serve("/failing", {.status = 502, .reason = "Bad Gateway", .body = "<html>502 Bad Gateway</html>"});
    return "[源站配置]\r\n数量=3\r\n[源站]\r\n1=" + server.Url("/short?wd=") + "|短站\r\n2=" +
           server.Url("/full?wd=") + "|满站\r\n3=" + server.Url("/failing?wd=") + "|坏站\r\n";
  }
};

}  // namespace mm::test
