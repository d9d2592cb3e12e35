#pragma once
// Which catalogue sources are "at home": run on the user's own network (a site on a NAS, on
// this computer). Only the addresses such a source names may lead the program into that
// network (its posters, the relay's playlists, keys and segments); an address from a source
// out on the internet that leads there is refused.
//
// A source is found by the display name its rows carry in the 来源 column, in 源站配置.ini as it
// is now; it is at home when the host of its query prefix is, or resolves only to, addresses
// of the user's own network. A name no listed site has (the file was edited since the search)
// is not at home: the safe answer.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace mm {

class HomeSources {
 public:
  // Safe from any thread. A host's answer is kept for a while, so that the window thread,
  // which asks when a cast starts, seldom waits for a name lookup: the poster worker has
  // usually asked for the same source already.
  bool AtHome(const std::string& displayName);

 private:
  bool HostAtHome(const std::string& host);

  using Clock = std::chrono::steady_clock;
  struct Answer {
    bool atHome;
    Clock::time_point at;
  };
  std::mutex mutex_;
  std::map<std::string, Answer> hosts_;
};

}  // namespace mm
