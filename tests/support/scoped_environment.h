#pragma once
// One environment variable set (or removed) for as long as the object lives, then given its
// old value back. Set it up before any thread of the test starts: the environment is shared
// by the whole process.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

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
#ifdef _WIN32
    // The program reads its folders with _wgetenv, so the wide environment is the one to change
    // (the C runtime updates the narrow copy with it); names and values are UTF-8 here. An empty
    // value removes a variable on Windows, so "set but empty" cannot be had there.
    _wputenv_s(Wide(name_).c_str(), value ? Wide(*value).c_str() : L"");
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

#ifdef _WIN32
  static std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
  }
#endif

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace mm::test
