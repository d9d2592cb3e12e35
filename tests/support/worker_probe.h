#pragma once
// A search worker for the window tests: it counts how often it ran, and a test may give it a
// body.

#include <atomic>
#include <functional>

#include "program/search_runner.h"

namespace mm::test {

struct WorkerProbe {
  std::atomic<int> runs{0};
  std::function<void(SearchContext&)> body;

  SearchRunner::Worker Worker() {
    return [this](SearchContext& context) {
      ++runs;
      if (body) body(context);
    };
  }
};

}  // namespace mm::test
