#include "search/search_worker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "config/source_config.h"
#include "form/window_title.h"
#include "http/abort_signal.h"
#include "http/http_request.h"
#include "search/search_outcome.h"
#include "search/source_answer.h"
#include "util/encoding.h"
#include "util/text.h"

namespace mm {

namespace {

// Requests in flight at once. Every source is asked at the start of a search, so a search takes
// about as long as its slowest source; the cap keeps a long source list from opening hundreds of
// connections at the same moment.
constexpr std::size_t kMaxRequestsInFlight = 16;

// One source's answer: its body, and the status of the answer (0 when none came).
struct Fetched {
  Bytes body;
  int status = 0;
};

// The answers of one search as they arrive, each in the slot of its source. Fetchers fill the
// slots in any order; the run takes them in source order.
class AnswerSlots {
 public:
  explicit AnswerSlots(std::size_t count) : slots_(count) {}

  // The next source nobody has asked yet, or false when there is none left (or the run is
  // over).
  bool TakeNext(std::size_t& index) {
    std::lock_guard lock(mutex_);
    if (next_ >= slots_.size() || stopped_) return false;
    index = next_++;
    return true;
  }

  void Deliver(std::size_t index, Fetched answer) {
    {
      std::lock_guard lock(mutex_);
      slots_[index].answer = std::move(answer);
      slots_[index].done = true;
    }
    changed_.notify_all();
  }

  // Waits for source `index`; false when the run was stopped first.
  bool Await(std::size_t index, Fetched& answer) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[index].done || stopped_; });
    if (stopped_) return false;
    answer = std::move(slots_[index].answer);
    return true;
  }

  // Wakes every wait; no source is taken any more. Safe from any thread.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  struct Slot {
    Fetched answer;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  bool stopped_ = false;
};

class SearchRun {
 public:
  explicit SearchRun(SearchContext& context)
      : form_(context.form), list_(context.form.超级列表框1()), context_(context) {}

  void Run() {
    int count = ReadSourceCount();
    if (Aborted()) return;
    // Read once: every source is asked with the same keyword, and the final title shows it
    // even when the box has changed meanwhile.
    const std::string keyword = form_.编辑框1().Text();
    list_.DeleteAllRows();
    form_.SetTitle(WindowTitlePrefix() + keyword);
    std::vector<SourceSite> sites;
    for (int s = 1; s <= count; ++s) sites.push_back(ReadSourceSite(s));
    if (!ReadAllSources(sites, keyword)) return;
    // The title counts what the list shows: a site's own count may promise more items than its
    // page carries, and those have no row to choose.
    context_.counts.rowCount = list_.RowCount();
    form_.SetTitle(WindowTitlePrefix() + keyword + Gbk("  共  ") + std::to_string(context_.counts.rowCount) +
                   Gbk("  个资源"));
    form_.图片框2().SetVisible(false);
    // After the title and the cover, so that the box stands over the finished search.
    if (Aborted()) return;
    if (count < 1) {
      form_.ShowMessage(NoSourceConfiguredMessage());
    } else if (!anyAnswered_) {
      form_.ShowMessage(NoSourceAnsweredMessage());
    }
  }

 private:
  bool Aborted() const { return context_.abort && context_.abort->IsAborted(); }

  Fetched Fetch(const SourceSite& site, const std::string& keyword) const {
    Fetched fetched;
    try {
      fetched.body = HttpRequest({.url = site.queryPrefix + keyword,
                                  .method = Method::Get,
                                  .status = &fetched.status,
                                  .timeout = context_.timeoutSeconds,
                                  .abort = context_.abort});
    } catch (...) {
      return {};  // out of memory for one answer: that source adds nothing
    }
    return fetched;
  }

  // Asks every source at once and writes each one's rows as soon as it and every source before
  // it have answered. False when the run was aborted.
  bool ReadAllSources(const std::vector<SourceSite>& sites, const std::string& keyword) {
    AnswerSlots slots(sites.size());
    // An abort ends the requests in flight (they hold the same signal) and the wait below.
    AbortSubscription wake(context_.abort, [&slots] { slots.Stop(); });
    std::vector<std::jthread> fetchers;
    // Declared after the fetchers: on the way out the slots stop first, then the fetchers are
    // joined, before `slots` goes.
    struct StopOnExit {
      AnswerSlots& slots;
      ~StopOnExit() { slots.Stop(); }
    };
    const std::size_t wanted = std::min(sites.size(), kMaxRequestsInFlight);
    try {
      while (fetchers.size() < wanted) {
        fetchers.emplace_back([&] {
          std::size_t index = 0;
          while (slots.TakeNext(index)) slots.Deliver(index, Fetch(sites[index], keyword));
        });
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running share the work; with none, this thread
      // asks each source itself below.
    }
    StopOnExit stopOnExit{slots};
    for (std::size_t i = 0; i < sites.size(); ++i) {
      Fetched answer;
      if (fetchers.empty()) {
        if (Aborted()) return false;
        answer = Fetch(sites[i], keyword);
      } else if (!slots.Await(i, answer)) {
        return false;
      }
      if (Aborted()) return false;
      const SourceRows rows = ReadSourceAnswer(answer.body, sites[i].displayName, context_.xml);
      if (Answered(answer.status, rows)) anyAnswered_ = true;
      WriteSource(rows);
    }
    return !Aborted();
  }

  // A source answered when it gave rows, or when a success status came with a catalogue document,
  // be it one that lists nothing. No answer, an error status (a 404 page, a 502 from a proxy
  // in front of a dead site) and an answer that is no catalogue (a parked domain's web page)
  // are failures.
  static bool Answered(int status, const SourceRows& source) {
    if (!source.rows.empty()) return true;
    return status >= 200 && status < 300 && source.readable;
  }

  void WriteSource(const SourceRows& source) {
    if (source.countsRead) {
      context_.counts.recordCount = source.recordCount;
      context_.counts.pageCount = source.pageCount;
    }
    if (!source.rows.empty()) list_.AppendRows(source.rows);
  }

  MainForm& form_;
  ListView& list_;
  SearchContext& context_;
  bool anyAnswered_ = false;
};

}  // namespace

void RunSearch(SearchContext& context) {
  SearchRun run(context);
  run.Run();
}

}  // namespace mm
