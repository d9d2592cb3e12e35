#pragma once
// One environment variable set (or removed) for as long as the object lives, then given its
// old value back. Set it up before any thread of the test starts: the environment is shared
// by the whole process.

#include <cstdlib>
#include <optional>
#include <string>

namespace mm::test {

class ScopedEnvironmentVariable {
 public:
  // `value` nullopt removes the variable.
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Put(value);
  }
  ~ScopedEnvironmentVariable() { Put(old_); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  void Put(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace mm::test
