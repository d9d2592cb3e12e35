#pragma once
// The one place that drives libcurl. Both HTTP clients describe a request as a TransferRequest;
// this runs it to the end, to a time-out, to the answer cap or to an abort, and reports what
// arrived. A multi handle around the easy handle lets an abort wake the wait at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace mm {

class AbortSignal;

struct TransferRequest {
  std::string url;                       // already escaped for the wire
  std::string verb = "GET";
  bool sendBody = false;
  Bytes body;
  std::vector<std::string> headerLines;  // "Name: value", sent in this order after Host
  std::string userAgent;                 // empty: no User-Agent line of curl's own
  std::string proxy;
  std::string proxyUser, proxyPassword;  // credentials answered to a proxy's challenge
  std::string serverUser, serverPassword;  // credentials answered to a server's challenge
  bool followRedirects = true;
  long connectTimeoutMs = 0;  // name resolution and connection together
  long stallTimeoutS = 0;     // the longest wait for any byte to move, in seconds
  long totalTimeoutMs = 0;    // hard cap for the whole request; 0 = none
  std::size_t maxAnswerBytes = 0;  // 0 = no cap
  // Bytes read from the connection at a time (CURLOPT_BUFFERSIZE); 0: curl's own 16 KiB. A bulk
  // transfer reads with fewer calls through a larger one.
  long receiveBufferBytes = 0;
  const AbortSignal* abort = nullptr;
  // False for an address taken from catalogue data of a source out on the internet: then no
  // connection, of the request or of any redirect, is made to the user's own network
  // (IsLocalNetworkAddress), checked on the address about to be connected, after name
  // resolution. With a proxy that is the proxy's address; no catalogue fetch uses one.
  bool localNetworkAllowed = true;
  // Streams the body instead of collecting it: the status and head of the final answer come
  // first (before its first body byte, or at the end for an empty body), then every piece of
  // the body as it arrives. Either returning false ends the transfer (answered == false). The
  // callbacks may block, which holds the origin back: a stream is read no faster than it is
  // passed on. maxAnswerBytes still counts the streamed bytes.
  std::function<bool(int status, const std::vector<std::string>& headerLines)> onHead;
  std::function<bool(std::string_view piece)> onBody;
  // Asked about once a second while the transfer runs, also while nothing arrives (and more
  // often while bytes flow); false ends it as the callbacks above would. For a caller whose
  // reason to wait can go away meanwhile: a TV that hung up while the origin is silent.
  std::function<bool()> stillWanted;
};

struct TransferResult {
  bool answered = false;   // a complete answer arrived
  int status = 0;
  Bytes body;
  std::string statusLine;                // of the final answer, without CR LF
  std::vector<std::string> headerLines;  // of the final answer, without CR LF
  std::string effectiveUrl;              // where the answer came from, after redirects
  bool overCap = false;                  // the answer passed maxAnswerBytes
  // No answer because the request, or a redirect, led to the user's own network and
  // localNetworkAllowed was false: not an origin that is down, and the user is told so.
  bool refusedAddress = false;
};

// A reusable connection: an easy handle and the multi handle that holds its connection cache,
// so that several requests made through one session can share a connection. Only RunTransfer
// reaches the handles. Not copyable.
class CurlSession {
 public:
  CurlSession();
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;
  bool Ok() const;

 private:
  friend TransferResult RunTransfer(const TransferRequest& request, CurlSession* session);
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

// Runs the request on `session` (or on a session of its own when null). Never throws; every
// failure, an abort and an answer above the cap come back as answered == false.
TransferResult RunTransfer(const TransferRequest& request, CurlSession* session = nullptr);

// Only web requests leave the program. Catalogue answers name poster and play addresses, and
// libcurl would fetch file://, gopher://, dict:// and the rest just as willingly, reading local
// files or sending raw bytes to any port; RunTransfer allows http and https only, for the
// request and every redirect, and these two tell the clients what to refuse before that.
// True for a URL that begins with "http://" or "https://", in any letter case.
bool IsWebUrl(std::string_view url);
// True for a URL that begins with a scheme and "://" (RFC 3986 scheme characters) other than
// http or https. "host:8080/path" names no scheme.
bool NamesOtherScheme(std::string_view url);

// Code-page-936 URL text as the platform request objects send it: converted to UTF-8, with
// every non-ASCII byte, blank and control character percent-escaped. Existing escapes stay.
std::string EscapeUrlForWire(const std::string& url);

}  // namespace mm
