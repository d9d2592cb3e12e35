#include "program/home_sources.h"

#include "config/source_config.h"
#include "http/address_scope.h"
#include "http/inet_request.h"

namespace mm {

namespace {
constexpr auto kAnswerKept = std::chrono::minutes(5);
}

bool HomeSources::AtHome(const std::string& displayName) {
  if (displayName.empty()) return false;
  bool found = false;
  const int count = ReadSourceCount();
  for (int number = 1; number <= count; ++number) {
    const SourceSite site = ReadSourceSite(number);
    if (site.displayName != displayName) continue;
    // Two sites under one name: the rows cannot tell which gave them, so both must be at home.
    if (!HostAtHome(UrlHost(site.queryPrefix))) return false;
    found = true;
  }
  return found;
}

bool HomeSources::HostAtHome(const std::string& host) {
  {
    std::lock_guard lock(mutex_);
    if (auto known = hosts_.find(host); known != hosts_.end() && Clock::now() - known->second.at < kAnswerKept) {
      return known->second.atHome;
    }
  }
  // Looked up outside the lock: a slow lookup holds up no other source.
  const bool atHome = HostIsLocalNetwork(host);
  std::lock_guard lock(mutex_);
  hosts_[host] = {atHome, Clock::now()};
  return atHome;
}

}  // namespace mm
