// A second instance of the program as far as its stores go: changes the resume file or the
// settings many times over, while a test runs another such process on the same file.
//   store_writer resume FILE PREFIX COUNT     remembers PREFIX0 .. PREFIX<COUNT-1>
//   store_writer renderer FILE PREFIX COUNT   sets the last renderer to each of them in turn
//   store_writer auto-next FILE - COUNT       turns the automatic next episode on and off
#include <string>

#include "cast/resume_store.h"
#include "config/user_settings.h"
#include "util/text.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string what = argv[1], prefix = argv[3];
  const std::filesystem::path file = argv[2];
  const int count = mm::ToInteger(argv[4]);
  if (what == "resume") {
    mm::ResumeStore store(file);
    for (int i = 0; i < count; ++i) store.Remember(prefix + std::to_string(i), i + 3);
  } else if (what == "renderer" || what == "auto-next") {
    mm::UserSettings settings(file);
    for (int i = 0; i < count; ++i) {
      if (what == "renderer") {
        settings.SetLastRenderer(prefix + std::to_string(i));
      } else {
        settings.SetAutoNext(i % 2 == 0);  // an even count ends with it off
      }
    }
  } else {
    return 2;
  }
  return 0;
}
