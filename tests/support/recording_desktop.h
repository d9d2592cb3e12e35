#pragma once
// A desktop that records what Play and Copy hand to it instead of opening anything.

#include <string>
#include <vector>

#include "form/desktop.h"

namespace mm::test {

class RecordingDesktop : public Desktop {
 public:
  void Open(const std::string& target) override { opened.push_back(target); }
  void SetClipboardText(const std::string& text) override { clipboard.push_back(text); }
  std::vector<std::string> opened, clipboard;
};

}  // namespace mm::test
