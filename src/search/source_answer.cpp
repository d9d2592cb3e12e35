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

// Where a field of a <video> in an RSS-shaped answer stands: under its child's name, and at its
// place in the order today's sites send them (last, id, tid, name, type, pic, lang, area, year,
// state, note, actor, director, dl, des). An item that names its children (it has a <name>) is
// read by the names: sites of the older layout put one more child in front (a second <type>),
// list answers leave some out, and by place every cell would take its neighbour's text. An
// item without a <name> is read by place, as the program always read it, whatever a site
// calls its children.
struct VideoField {
  const char* named;
  const char* placed;  // null: read only from an item that names its children
};
namespace video_field {
constexpr VideoField kName{"/name", "/@4"};
constexpr VideoField kType{"/type", "/@5"};  // the first <type>, where the older layout has two
constexpr VideoField kPicture{"/pic", "/@6"};
constexpr VideoField kLanguage{"/lang", "/@7"};
constexpr VideoField kArea{"/area", "/@8"};
constexpr VideoField kYear{"/year", nullptr};
constexpr VideoField kNote{"/note", "/@11"};
constexpr VideoField kActors{"/actor", "/@12"};
constexpr VideoField kDirector{"/director", "/@13"};
constexpr VideoField kFirstPlayGroup{"/dl/@1", "/@14/@1"};  // the first <dd> of <dl>
constexpr VideoField kSecondPlayGroup{"/dl/@2", "/@14/@2"};
constexpr VideoField kDescription{"/des", "/@15"};
}  // namespace video_field

// The members read from a JSON item, by their place in CatalogueJsonQuery::fields (see
// ReadJsonAnswer); the last is "vod_play_url" or, in answers without one, "vod_url".
enum JsonField { kVodName, kVodPic, kVodDirector, kVodActor, kTypeName, kTypeYear, kVodYear,
                 kVodArea, kVodLang, kVodRemarks, kVodContent, kVodDuration, kVodPlayFrom, kVodPlayText };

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

// Real answers carry the year as vod_year; type_year, which the program read first, comes from
// older catalogue software and still wins where a site sends it.
std::string JsonYear(const std::vector<std::string>& item) {
  return Utf8ToAnsi(item[kTypeYear].empty() ? item[kVodYear] : item[kTypeYear]);
}

void ReadJsonAnswer(std::string_view answer, const std::string& sourceName, SourceRows& source) {
  // What the conversion to program text did first: the text ends at its first zero byte.
  std::string_view utf8 = answer.substr(0, answer.find('\0'));
  const Markers markers(utf8);
  CatalogueJsonQuery query;
  query.pageShape = markers.Has("recordcount");
  query.arrayName = markers.Has("data\":[{\"vod_id") ? "data" : "list";
  query.fields = {"vod_name",    "vod_pic",     "vod_director", "vod_actor",
                  "type_name",   "type_year",   "vod_year",     "vod_area",
                  "vod_lang",    "vod_remarks", "vod_content",  "vod_duration", "vod_play_from",
                  markers.Has("vod_play_url") ? "vod_play_url" : "vod_url"};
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
                           {kGenreYear, field(kTypeName) + " " + JsonYear(item)},
                           {kAreaLanguage, field(kVodArea) + " " + field(kVodLang)},
                           {kRemarks, field(kVodRemarks)},
                           {kSynopsis, field(kVodContent)},
                           {kDuration, field(kVodDuration)},
                           {kEpisodes, field(kVodPlayFrom)},
                           {kPlayText, PlayTextToAnsi(item[kVodPlayText])}});
  }
}

// The texts of one answer's items as program text. Those of a UTF-8 answer are converted one
// by one, so that a play text keeps the characters of its addresses that code page 936 lacks
// (see PlayTextToAnsi).
class XmlItemReader {
 public:
  XmlItemReader(const XmlTree& xml, XmlEncoding encoding) : xml_(xml), utf8_(encoding == XmlEncoding::kUtf8) {}

  std::string Attribute(std::string_view path, std::string_view name) const {
    return Convert(xml_.Attribute(path, name));
  }

  RowCells Row(const std::string& item, const std::string& sourceName) const {
    const bool named = xml_.Has(item + video_field::kName.named);
    auto cell = [&](const VideoField& field) { return Convert(Field(item, field, named)); };
    auto playGroup = [&](const VideoField& field) {
      std::string value = Field(item, field, named);
      return utf8_ ? PlayTextToAnsi(value) : value;
    };
    namespace col = result_column;
    namespace video = video_field;
    return {{col::kName, cell(video::kName)},
            {col::kPoster, cell(video::kPicture)},
            {col::kSource, sourceName},
            {col::kDirector, cell(video::kDirector)},
            {col::kActors, cell(video::kActors)},
            {col::kGenreYear, GenreYear(cell(video::kType), cell(video::kYear))},
            {col::kAreaLanguage, cell(video::kArea) + " " + cell(video::kLanguage)},
            {col::kRemarks, cell(video::kNote)},
            {col::kSynopsis, cell(video::kDescription)},
            {col::kEpisodes, LineNames(item, named)},
            {col::kPlayText, playGroup(video::kFirstPlayGroup) + "$$$" + playGroup(video::kSecondPlayGroup)}};
  }

 private:
  std::string Field(const std::string& item, const VideoField& field, bool named) const {
    const char* step = named ? field.named : field.placed;
    return step ? xml_.Text(item + step) : std::string();
  }

  std::string Convert(std::string value) const { return utf8_ ? Utf8ToAnsi(value) : value; }

  // The play groups' names, as the JSON answers' vod_play_from gives them: each <dd>'s flag,
  // joined as the groups are; empty when neither has one.
  std::string LineNames(const std::string& item, bool named) const {
    const auto flag = [&](const VideoField& field) {
      return Convert(xml_.Attribute(item + (named ? field.named : field.placed), "flag"));
    };
    const std::string first = flag(video_field::kFirstPlayGroup), second = flag(video_field::kSecondPlayGroup);
    return first.empty() && second.empty() ? std::string() : first + "$$$" + second;
  }

  // "<type> <year>", or the type alone where the item gives no year.
  static std::string GenreYear(const std::string& type, const std::string& year) {
    return year.empty() ? type : type + " " + year;
  }

  const XmlTree& xml_;
  bool utf8_;
};

void ReadXmlAnswer(const Bytes& answer, const std::string& sourceName, XmlTree& xml,
                   SourceRows& source) {
  const XmlAnswerBytes tree = XmlAnswerForTree(answer);
  if (!xml.Load(tree.bytes, tree.encoding)) return;
  source.readable = xml.RootName() == "rss";
  const XmlItemReader reader(xml, tree.encoding);
  TakeCounts(source, ToInteger(reader.Attribute("rss/@1", "recordcount")),
             ToInteger(reader.Attribute("rss/@1", "pagecount")));
  if (source.recordCount < 1) return;
  const int held = std::min(source.recordCount, xml.ChildCount("rss/@1"));
  source.rows.reserve(static_cast<std::size_t>(held));
  for (int j = 1; j <= held; ++j) source.rows.push_back(reader.Row("rss/@1/@" + std::to_string(j), sourceName));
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
