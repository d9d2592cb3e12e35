// The JsonDocument side of scripts/json-differential.sh. Reads one case a line from standard
// input and writes one answer a line, both JSON in UTF-8:
//
//   {"doc": TEXT, "paths": [PATH, ...], "sets": [[PATH, VALUE, AS_JSON], ...]}
//
// The document text and every path reach the document as the program hands them over: through
// Utf8ToAnsi. Every text read out goes back through AnsiToUtf8. A zero byte inside a text read
// out is kept (each piece between zero bytes is converted on its own), so that the comparison
// sees what the document returned and not what a conversion cut off.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/encoding.h"
#include "util/json_document.h"

namespace {

using nlohmann::json;

std::string ToUtf8(const std::string& ansi) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t zero = ansi.find('\0', start);
    out += mm::AnsiToUtf8(std::string_view(ansi).substr(start, zero == std::string::npos ? zero : zero - start));
    if (zero == std::string::npos) return out;
    out += '\0';
    start = zero + 1;
  }
}

json ToUtf8(const std::vector<std::string>& list) {
  json out = json::array();
  for (const std::string& text : list) out.push_back(ToUtf8(text));
  return out;
}

std::string NumberText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

json ReadPath(const mm::JsonDocument& doc, const std::string& path) {
  json answer;
  answer["text"] = ToUtf8(doc.GetText(path));
  answer["json"] = ToUtf8(doc.GetJson(path));
  answer["type"] = static_cast<int>(doc.TypeOf(path));
  answer["count"] = doc.Count(path);
  answer["exists"] = doc.Exists(path);
  answer["number"] = NumberText(doc.GetNumber(path));
  std::vector<std::string> list;
  doc.MemberNames(list, path);
  answer["names"] = ToUtf8(list);
  doc.LeafValues(list, path, false);
  answer["leaves"] = ToUtf8(list);
  doc.LeafValues(list, path, true);
  answer["allLeaves"] = ToUtf8(list);
  answer["copy"] = ToUtf8(doc.GetDocument(path).ToJson());
  answer["element0"] = ToUtf8(doc.GetElementText(0, path));
  answer["element0Json"] = ToUtf8(doc.GetElementText(0, path, true));
  return answer;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    json input = json::parse(line, nullptr, false);
    if (input.is_discarded()) {
      std::cout << "{\"error\":\"unreadable case\"}\n";
      continue;
    }
    const std::string text = mm::Utf8ToAnsi(input["doc"].get<std::string>());
    json answer;
    mm::JsonDocument doc;
    answer["parse"] = doc.Parse(text);
    answer["whole"] = ToUtf8(doc.ToJson());
    json& reads = answer["paths"] = json::array();
    for (const json& path : input["paths"]) reads.push_back(ReadPath(doc, mm::Utf8ToAnsi(path.get<std::string>())));
    json& sets = answer["sets"] = json::array();
    for (const json& set : input["sets"]) {
      // Each change on a fresh copy of the parsed document.
      mm::JsonDocument changed;
      changed.Parse(text);
      const std::string path = mm::Utf8ToAnsi(set[0].get<std::string>());
      json result;
      result["ok"] = changed.SetValue(path, mm::Utf8ToAnsi(set[1].get<std::string>()), set[2].get<bool>());
      result["whole"] = ToUtf8(changed.ToJson());
      result["text"] = ToUtf8(changed.GetText(path));
      result["copy"] = ToUtf8(changed.GetDocument("").ToJson());
      sets.push_back(std::move(result));
    }
    std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
}
