/*
 * Runs an attempt up to retries + 1 times with doubling waits, turning the last answer into a
 * FetchOutcome.
 */
#include "download/retrying_fetch.h"

#include "http/abort_signal.h"

namespace mm::download {

namespace {

bool Lasting(int status) { return status >= 400 && status < 500 && status != 408 && status != 429; }

}  // namespace

FetchOutcome WithRetries(const std::function<AttemptResult()>& attempt, const RetryPolicy& policy,
                         const AbortSignal& abort) {
  FetchOutcome outcome;
  int lastStatus = 0;
  for (int round = 0; round <= policy.retries; ++round) {
    // Waits delayMs << (round - 1): 500, 1000, then 2000 ms by default; an abort during the wait
    // ends the loop.
    if (round > 0 && !WaitUnlessAborted(&abort, policy.delayMs << (round - 1))) break;
    const AttemptResult result = attempt();
    if (abort.IsAborted()) break;
    if (result.complete) return outcome;
    if (result.failure != DownloadFailure::None) {
      outcome.failure = result.failure;
      return outcome;
    }
    // A status below 300 counts as no answer, so a run ending there reports NetworkLost.
    lastStatus = result.status >= 300 ? result.status : 0;
    if (Lasting(lastStatus)) break;
  }
  if (abort.IsAborted()) {
    outcome.aborted = true;
    return outcome;
  }
  outcome.failure = lastStatus ? DownloadFailure::HttpStatus : DownloadFailure::NetworkLost;
  outcome.httpStatus = lastStatus;
  return outcome;
}

}  // namespace mm::download
