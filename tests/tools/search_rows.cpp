// Runs one search, as the window starts it, against the sources in the 源站配置.ini of a
// directory, and writes what it left in the form: the final window title and every cell of
// every row, each as its length in bytes, a colon, the bytes and a line feed. The output is the
// program text itself, byte for byte, so the outputs of two builds (Linux and Windows) compare
// with cmp; scripts/compare-windows-search.sh does that.
//
//   search_rows DIRECTORY KEYWORD-AS-UTF8-HEX
//
// The keyword comes as hexadecimal UTF-8 so that no platform's command-line encoding touches it.
#include <cstdio>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "search/search_worker.h"
#include "support/memory_form.h"
#include "util/encoding.h"
#include "util/program_directory.h"
#include "util/xml_tree.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

void WriteField(const std::string& bytes) {
  std::printf("%zu:", bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search_rows DIRECTORY KEYWORD-AS-UTF8-HEX\n");
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the bytes as they are, no CR before each LF
#endif
  mm::OverrideProgramDirectory(std::filesystem::u8path(argv[1]));
  mm::test::MemoryForm form;
  mm::XmlTree xml;
  mm::SearchCounts counts;
  form.编辑框1().SetText(mm::Utf8ToAnsi(FromHex(argv[2])));
  mm::SearchContext context{.form = form, .xml = xml, .counts = counts};
  mm::RunSearch(context);
  WriteField(form.Title());
  const mm::ListView& list = form.超级列表框1();
  for (int row = 0; row < list.RowCount(); ++row) {
    for (int column = 0; column < 12; ++column) WriteField(list.Cell(row, column));
  }
  std::fflush(stdout);
  return 0;
}
