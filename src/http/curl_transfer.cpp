#include "http/curl_transfer.h"

#include <curl/curl.h>

#include <mutex>

#include "http/abort_signal.h"
#include "http/address_scope.h"
#include "util/encoding.h"

namespace mm {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

struct Receiver {
  TransferResult* result;
  const TransferRequest* request;
  CURL* easy;
  std::size_t cap;
  bool overCap = false;
  std::size_t received = 0;
  bool headDelivered = false;
  bool refused = false;  // a streaming callback asked to stop
  bool addressRefused = false;  // a connection to the user's own network was not made
};

// Hands the final answer's status and head to a streaming caller, once.
bool DeliverHead(Receiver& receiver) {
  if (receiver.headDelivered || !receiver.request->onHead) return true;
  receiver.headDelivered = true;
  long status = 0;
  curl_easy_getinfo(receiver.easy, CURLINFO_RESPONSE_CODE, &status);
  if (receiver.request->onHead(static_cast<int>(status), receiver.result->headerLines)) return true;
  receiver.refused = true;
  return false;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  std::size_t n = size * count;
  if (receiver->cap && receiver->received + n > receiver->cap) {
    receiver->overCap = true;
    return 0;  // ends the transfer: a hostile answer is not held in memory
  }
  receiver->received += n;
  if (!receiver->request->onBody) {
    receiver->result->body.append(data, n);
    return n;
  }
  if (!DeliverHead(*receiver)) return 0;
  if (!receiver->request->onBody(std::string_view(data, n))) {
    receiver->refused = true;
    return 0;
  }
  return n;
}

// Every answer's head passes through here, the 1xx and redirect answers too; only the last
// answer's head is kept.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  std::size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    receiver->result->statusLine = line;
    receiver->result->headerLines.clear();
  } else if (!line.empty()) {
    receiver->result->headerLines.push_back(line);
  }
  return n;
}

// Every connection of a request that must stay off the user's own network, redirects and
// Happy Eyeballs attempts included, passes through here with the address it is about to use.
curl_socket_t OpenPublicSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* receiver = static_cast<Receiver*>(user);
  const auto ip = IpFromSockaddr(&address->addr, address->addrlen);
  if (!ip || IsLocalNetworkAddress(*ip)) {
    receiver->addressRefused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

void KeepOffLocalNetwork(CURL* easy, Receiver& receiver) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenPublicSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &receiver);
  // A kept connection was opened without this check, perhaps to a home address.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* receiver = static_cast<Receiver*>(user);
  if (receiver->request->stillWanted()) return 0;
  receiver->refused = true;
  return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

// The target, the callbacks and what every request does alike: HTTP/1.1, no signals, redirects
// as asked, the caller's user agent only.
void SetConnection(CURL* easy, const TransferRequest& request, Receiver& receiver) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // http and https only, also where a redirect leads.
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
  // An abort must not wait for a name lookup that hangs: the resolver thread is left to end
  // on its own instead of being waited for.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &receiver);
  // Certificate errors never stop a request: the sites and renderers often have none that
  // verify, and the program was always this lenient.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  if (!request.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (request.stillWanted) {
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &receiver);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
  if (!request.localNetworkAllowed) KeepOffLocalNetwork(easy, receiver);
}

void SetTimeouts(CURL* easy, const TransferRequest& request) {
  if (request.receiveBufferBytes > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.receiveBufferBytes);
  if (request.connectTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.stallTimeoutS > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.stallTimeoutS);
  }
  if (request.totalTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
}

void SetProxyAndCredentials(CURL* easy, const TransferRequest& request) {
  if (!request.proxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    if (!request.proxyUser.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    }
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy from the environment either
  }
  if (!request.serverUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.serverUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, request.serverPassword.c_str());
  }
}

// The caller's lines and nothing of curl's own defaults. False when a line could not be added:
// a request with some of its lines missing is not sent.
bool BuildHeaderList(const std::vector<std::string>& lines, Slist& headers) {
  bool hasAccept = false, hasContentType = false;
  for (const std::string& line : lines) {
    std::size_t colon = line.find(':');
    std::string lower = AsciiLower(line.substr(0, colon));
    if (lower == "accept") hasAccept = true;
    if (lower == "content-type") hasContentType = true;
    // curl drops a header given as "Name:" with nothing after it; "Name;" sends it empty.
    bool emptyValue = colon != std::string::npos && line.find_first_not_of(' ', colon + 1) == std::string::npos;
    if (!Append(headers, emptyValue ? line.substr(0, colon) + ";" : line)) return false;
  }
  if (!hasAccept && !Append(headers, "Accept:")) return false;
  if (!hasContentType && !Append(headers, "Content-Type:")) return false;
  return Append(headers, "Expect:");
}

void SetVerbAndBody(CURL* easy, const TransferRequest& request) {
  if (request.verb == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.verb != "GET" || request.sendBody) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
  }
  if (request.sendBody && request.verb != "HEAD") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  } else if (request.verb == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, "");
  }
}

// The transfer loop: drives `easy` through `multi` until it ends or `abort` fires. The result
// of the transfer; CURLE_ABORTED_BY_CALLBACK when it was stopped before it ended.
CURLcode Perform(CURL* easy, CURLM* multi, const AbortSignal* abort) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_ABORTED_BY_CALLBACK;
  {
    // The wake-up only pokes the multi handle; the loop below sees the signal and stops.
    AbortSubscription subscription(abort, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
      if (abort && abort->IsAborted()) break;
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int queued = 0;
      bool finished = false;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          code = message->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return code;
}

}  // namespace

struct CurlSession::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  ~Handles() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

CurlSession::CurlSession() : handles_(std::make_unique<Handles>()) {
  GlobalInit();
  handles_->easy = curl_easy_init();
  handles_->multi = curl_multi_init();
}

CurlSession::~CurlSession() = default;

bool CurlSession::Ok() const { return handles_->easy && handles_->multi; }

bool IsWebUrl(std::string_view url) {
  return StartsWith(url, "http://", true) || StartsWith(url, "https://", true);
}

bool NamesOtherScheme(std::string_view url) {
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (url.empty() || !isAlpha(url[0])) return false;
  std::size_t i = 1;
  while (i < url.size() && (isAlpha(url[i]) || isDigit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) ++i;
  return url.substr(i, 3) == "://" && !IsWebUrl(url);
}

std::string EscapeUrlForWire(const std::string& url) {
  static const char* hex = "0123456789ABCDEF";
  std::string utf8 = AnsiToUtf8(url);
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TransferResult RunTransfer(const TransferRequest& request, CurlSession* session) {
  TransferResult result;
  std::unique_ptr<CurlSession> own;
  if (!session) {
    own = std::make_unique<CurlSession>();
    session = own.get();
  }
  if (!session->Ok()) return result;
  CURL* easy = session->handles_->easy;
  curl_easy_reset(easy);

  Receiver receiver{&result, &request, easy, request.maxAnswerBytes};
  SetConnection(easy, request, receiver);
  SetTimeouts(easy, request);
  SetProxyAndCredentials(easy, request);
  Slist headers;
  if (!BuildHeaderList(request.headerLines, headers)) return result;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  SetVerbAndBody(easy, request);

  CURLcode code = Perform(easy, session->handles_->multi, request.abort);
  if (code != CURLE_OK || receiver.overCap || receiver.refused) {
    TransferResult failed;
    failed.overCap = receiver.overCap;
    failed.refusedAddress = receiver.addressRefused && code == CURLE_COULDNT_CONNECT;
    return failed;
  }
  // An empty body still has a head to hand over.
  if (!DeliverHead(receiver)) return TransferResult{};
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    result.effectiveUrl = effective;
  }
  result.answered = true;
  result.status = static_cast<int>(status);
  return result;
}

}  // namespace mm
