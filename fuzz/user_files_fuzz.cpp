// The files the program keeps for the user, as they may be found on disk after a crash, another
// program or a hand edit: where addresses stopped, and the user's settings. Whatever they hold,
// they read as entries or as the defaults, never as a crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cast/resume_store.h"
#include "config/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("mumian-user-files-fuzz-" + std::to_string(getpid()));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  mm::ResumeStore store(file);
  if (store.Entries().size() > static_cast<std::size_t>(mm::kMaxResumeEntries)) __builtin_trap();
  mm::UserSettings settings(file);
  settings.LastRenderer();
  settings.AutoNext();
  return 0;
}
