#pragma once
// Asking an origin again: a request that ended in a network error, a time-out, a stall or a
// 5xx is made again after a back-off (once, twice, four times the delay), three times at most;
// a 4xx other than 408 and 429 will not change by asking again and ends at once. What a request
// came to is the caller's to say (it knows what it took of the answer).

#include <functional>

#include "download/download_manager.h"

namespace mm {
class AbortSignal;
}

namespace mm::download {

struct AttemptResult {
  bool complete = false;  // the whole answer arrived and was taken
  int status = 0;         // the answer's status; 0 when none came
  // A failure that asking again cannot mend (a full disk, an address that is refused, bytes
  // that are no video); None otherwise.
  DownloadFailure failure = DownloadFailure::None;
};

struct FetchOutcome {
  DownloadFailure failure = DownloadFailure::None;
  int httpStatus = 0;    // HttpStatus
  bool aborted = false;  // paused, cancelled or shut down meanwhile: no failure of the origin
};

struct RetryPolicy {
  int retries = 3;
  long delayMs = 500;
};

FetchOutcome WithRetries(const std::function<AttemptResult()>& attempt, const RetryPolicy& policy,
                         const AbortSignal& abort);

}  // namespace mm::download
