#include "program/information_hook.h"

#include <utility>

namespace mm {

namespace {

std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void SetInformationHook(std::function<void(const std::string&)> hook) { Hook() = std::move(hook); }

bool PassToInformationHook(const std::string& text) {
  if (!Hook()) return false;
  Hook()(text);
  return true;
}

}  // namespace mm
