// A title's play text split into the episode files and the episode box (through the in-memory
// form), then every episode selected in turn.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/memory_form.h"
#include "title/episode_list.h"
#include "util/program_directory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The episode files are written beside the program: here, into a directory of their own.
  char pattern[] = "/tmp/mumian-fuzz-episodes-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  mm::OverrideProgramDirectory(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mm::test::MemoryForm form;
  int episodes = mm::LoadEpisodes(form, std::string(reinterpret_cast<const char*>(data), size));
  mm::ComboBox& box = form.组合框1();
  for (int i = 0; i < box.ItemCount() && i < 64; ++i) {
    box.SetCurrentIndex(i);
    mm::SelectEpisode(form);
  }
  (void)episodes;
  return 0;
}
