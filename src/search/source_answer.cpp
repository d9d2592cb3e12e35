#include "search/source_answer.h"

#include <algorithm>
#include <string_view>

#include "form/result_row.h"
#include "search/catalogue_json.h"
#include "search/play_text.h"
#include "search/xml_answer.h"
#include "util/encoding.h"
#include "util/xml_tree.h"

namespace mm {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The children of a <video> in an RSS-shaped answer, by position, as the sites send them: last,
// id, tid, name, type, pic, lang, area, year, state, note, actor, director, dl, des. The
// program has always read them by position, whatever a site calls them.
namespace video_child {
constexpr const char* kName = "/@4";
constexpr const char* kType = "/@5";
constexpr const char* kPicture = "/@6";
constexpr const char* kLanguage = "/@7";
constexpr const char* kArea = "/@8";
constexpr const char* kNote = "/@11";
constexpr const char* kActors = "/@12";
constexpr const char* kDirector = "/@13";
constexpr const char* kFirstPlayGroup = "/@14/@1";   // the first <dd> of <dl>
constexpr const char* kSecondPlayGroup = "/@14/@2";
constexpr const char* kDescription = "/@15";
}  // namespace video_child

// The members read from a JSON item, by their place in CatalogueJsonQuery::fields (see
// ReadJsonAnswer); the last is "vod_play_url" or, in answers without one, "vod_url".
enum JsonField { kVodName, kVodPic, kVodDirector, kVodActor, kTypeName, kTypeYear, kVodArea,
                 kVodLang, kVodRemarks, kVodContent, kVodDuration, kVodPlayText };

// Clamps a source's match count to what it may contribute.
void TakeCounts(SourceRows& source, int records, int pages) {
  source.countsRead = true;
  source.recordCount = records > kRowsPerSource ? kRowsPerSource : records;
  source.pageCount = pages;
}

// The catalogue shapes are told apart by plain text searches over the whole answer, ignoring
// case, not by the document's structure; a word inside some value counts too. The answer was
// always searched as code page 936 text, where the searches step over whole characters. In
// UTF-8 every byte of a multibyte character is 0x80 or above, and every character becomes whole
// characters of code page 936, so the ASCII markers can be sought in the raw bytes with the same
// result.
class Markers {
 public:
  explicit Markers(std::string_view utf8) : raw_(utf8) {}
  bool Has(std::string_view marker) const { return ContainsAscii(raw_, marker, true); }

 private:
  std::string_view raw_;
};

void ReadJsonAnswer(std::string_view answer, const std::string& sourceName, SourceRows& source) {
  // What the conversion to program text did first: the text ends at its first zero byte.
  std::string_view utf8 = answer.substr(0, answer.find('\0'));
  const Markers markers(utf8);
  CatalogueJsonQuery query;
  query.pageShape = markers.Has("recordcount");
  query.arrayName = markers.Has("data\":[{\"vod_id") ? "data" : "list";
  query.fields = {"vod_name",   "vod_pic",  "vod_director", "vod_actor",   "type_name",
                  "type_year",  "vod_area", "vod_lang",     "vod_remarks", "vod_content",
                  "vod_duration", markers.Has("vod_play_url") ? "vod_play_url" : "vod_url"};
  query.items = kRowsPerSource;
  CatalogueJsonValues values;
  if (!ReadCatalogueJson(utf8, query, values)) return;
  source.readable = true;
  TakeCounts(source, ToInteger(Utf8ToAnsi(values.count)), ToInteger(Utf8ToAnsi(values.pages)));
  if (source.recordCount < 1) return;
  source.rows.reserve(static_cast<std::size_t>(source.recordCount));
  for (int j = 0; j < source.recordCount; ++j) {
    // A site whose page holds fewer items than its count gets no nameless rows for the rest.
    if (!values.held[static_cast<std::size_t>(j)]) continue;
    const std::vector<std::string>& item = values.items[static_cast<std::size_t>(j)];
    // Each member is converted on its own, as each was read on its own.
    auto field = [&](JsonField f) { return Utf8ToAnsi(item[f]); };
    using namespace result_column;
    source.rows.push_back({{kName, field(kVodName)},
                           {kPoster, field(kVodPic)},
                           {kSource, sourceName},
                           {kDirector, field(kVodDirector)},
                           {kActors, field(kVodActor)},
                           {kGenreYear, field(kTypeName) + " " + field(kTypeYear)},
                           {kAreaLanguage, field(kVodArea) + " " + field(kVodLang)},
                           {kRemarks, field(kVodRemarks)},
                           {kSynopsis, field(kVodContent)},
                           {kDuration, field(kVodDuration)},
                           {kPlayText, PlayTextToAnsi(item[kVodPlayText])}});
  }
}

void ReadXmlAnswer(const Bytes& answer, const std::string& sourceName, XmlTree& xml,
                   SourceRows& source) {
  const XmlAnswerBytes tree = XmlAnswerForTree(answer);
  if (!xml.Load(tree.bytes, tree.encoding)) return;
  source.readable = xml.RootName() == "rss";
  // The texts of a UTF-8 answer become program text one by one, so that a play text keeps the
  // characters of its addresses that code page 936 lacks (see PlayTextToAnsi).
  const bool utf8 = tree.encoding == XmlEncoding::kUtf8;
  auto text = [&](std::string value) { return utf8 ? Utf8ToAnsi(value) : value; };
  auto playText = [&](std::string value) { return utf8 ? PlayTextToAnsi(value) : value; };
  TakeCounts(source, ToInteger(text(xml.Attribute("rss/@1", "recordcount"))),
             ToInteger(text(xml.Attribute("rss/@1", "pagecount"))));
  if (source.recordCount < 1) return;
  const int held = std::min(source.recordCount, xml.ChildCount("rss/@1"));
  source.rows.reserve(static_cast<std::size_t>(held));
  for (int j = 1; j <= held; ++j) {
    const std::string item = "rss/@1/@" + std::to_string(j);
    auto child = [&](const char* suffix) { return text(xml.Text(item + suffix)); };
    auto playGroup = [&](const char* suffix) { return playText(xml.Text(item + suffix)); };
    namespace col = result_column;
    namespace video = video_child;
    source.rows.push_back({{col::kName, child(video::kName)},
                           {col::kPoster, child(video::kPicture)},
                           {col::kSource, sourceName},
                           {col::kDirector, child(video::kDirector)},
                           {col::kActors, child(video::kActors)},
                           {col::kGenreYear, child(video::kType)},
                           {col::kAreaLanguage, child(video::kArea) + " " + child(video::kLanguage)},
                           {col::kRemarks, child(video::kNote)},
                           {col::kSynopsis, child(video::kDescription)},
                           {col::kPlayText,
                            playGroup(video::kFirstPlayGroup) + "$$$" + playGroup(video::kSecondPlayGroup)}});
  }
}

}  // namespace

SourceRows ReadSourceAnswer(const Bytes& answer, const std::string& sourceName, XmlTree& xml) {
  SourceRows source;
  // Sites whose scripts were saved with a UTF-8 byte-order mark send it before the JSON. A JSON
  // reader may ignore it (RFC 8259, section 8.1), and browsers do; read as XML, the whole site
  // would be lost. An XML answer keeps its mark: the XML reading drops it itself.
  std::string_view json(answer);
  if (json.starts_with(kUtf8ByteOrderMark)) json.remove_prefix(kUtf8ByteOrderMark.size());
  if (!json.empty() && json[0] == '{') {
    ReadJsonAnswer(json, sourceName, source);
  } else {
    ReadXmlAnswer(answer, sourceName, xml, source);
  }
  return source;
}

}  // namespace mm
