/*
 * Holds one information hook and one question hook in function-local statics shared by the whole
 * program. Each Pass function reports whether a hook was set, so that without one the caller can
 * handle the text itself.
 */
#include "program/information_hook.h"

#include <utility>

namespace mm {

namespace {

std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::function<bool(const std::string&)>& Question() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

}  // namespace

void SetQuestionHook(std::function<bool(const std::string&)> hook) { Question() = std::move(hook); }

std::optional<bool> PassToQuestionHook(const std::string& text) {
  if (!Question()) return std::nullopt;
  return Question()(text);
}

void SetInformationHook(std::function<void(const std::string&)> hook) { Hook() = std::move(hook); }

bool PassToInformationHook(const std::string& text) {
  if (!Hook()) return false;
  Hook()(text);
  return true;
}

}  // namespace mm
