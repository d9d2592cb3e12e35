#include "http/http_request.h"

#include "http/abort_signal.h"
#include "http/cookie_jar.h"
#include "http/curl_transfer.h"
#include "http/request_headers.h"

namespace mm {

HttpSession::HttpSession() : curl_(std::make_unique<CurlSession>()) {}
HttpSession::~HttpSession() = default;

std::string Base64Encode(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

// Each phase waits at most the time-out: resolve and connect share the connect limit, every
// send or receive wait is a stall limit, and the whole request never takes longer than the
// four phases together (a server that drips one byte at a time would hold it otherwise).
void SetTimeouts(TransferRequest& request, int timeout) {
  if (timeout != -1) {
    long ms = timeout >= 1 ? static_cast<long>(timeout) * 1000 : 15000;
    request.connectTimeoutMs = 2 * ms;
    request.stallTimeoutS = ms / 1000;
    request.totalTimeoutMs = 4 * ms;
  } else {
    // The request object's own defaults: 60 s to connect, 30 s for each send or receive wait.
    request.connectTimeoutMs = 60000;
    request.stallTimeoutS = 30;
  }
}

void AddCredentials(TransferRequest& request, const HttpRequestParams& p) {
  if (p.proxy.empty() || p.proxyUser.empty()) return;
  if (p.credentialTarget == CredentialTarget::Proxy) {
    request.proxyUser = p.proxyUser;
    request.proxyPassword = p.proxyPassword;
    request.headerLines.push_back("Proxy-Authorization: Basic " + Base64Encode(p.proxyUser + ":" + p.proxyPassword));
  } else if (p.credentialTarget == CredentialTarget::Server) {
    request.serverUser = p.proxyUser;
    request.serverPassword = p.proxyPassword;
  }
}

void AddCookieLine(std::vector<std::string>& lines, std::string& cookies) {
  if (!cookies.empty() && Contains(cookies, "Cookie:", true)) cookies = ReplaceAll(cookies, "Cookie:", "", true);
  lines.push_back("Cookie: " + cookies);
}

// The extra header lines, "\r\n" between them.
void AddHeaderLines(std::vector<std::string>& lines, const std::string& working) {
  auto addLine = [&](const std::string& line) {
    std::string name = HeaderName(line);
    if (name.empty()) return;  // the request object refuses a nameless header
    lines.push_back(name + ": " + HeaderValue(line));
  };
  if (!Contains(working, "\r\n")) {
    addLine(working);
    return;
  }
  for (const std::string& line : Split(working, "\r\n")) {
    if (line.empty()) continue;
    if (HeaderName(line) == "Connection" && HeaderValue(line) == "keep-alive") continue;
    addLine(line);
  }
}

void SetBody(TransferRequest& request, const HttpRequestParams& p) {
  if (!p.bodyBytes.empty()) {
    request.sendBody = true;
    request.body = p.bodyBytes;
  } else if (!p.body.empty()) {
    request.sendBody = true;
    request.body = p.body;
  }
}

// The answer's head, status and cookies, to the out-parameters the caller gave.
void TellAnswer(const TransferResult& result, const HttpRequestParams& p) {
  std::string headerBlock;
  for (const std::string& line : result.headerLines) headerBlock += line + "\r\n";
  if (p.returnedHeaders) *p.returnedHeaders = headerBlock;
  if (p.status) *p.status = result.status;
  std::string collected = CollectSetCookies(headerBlock);
  if (p.mergeCookies && p.cookies) collected = MergeCookies(*p.cookies, collected);
  if (p.returnedCookies) *p.returnedCookies = collected;
}

}  // namespace

Bytes HttpRequest(const HttpRequestParams& p) {
  TransferRequest request;
  request.url = EscapeUrlForWire(p.url);
  const Method method = KnownMethod(p.method);
  request.verb = MethodVerb(method);
  request.followRedirects = !p.noRedirect;
  request.maxAnswerBytes = p.maxAnswerBytes;
  request.abort = p.abort;
  request.localNetworkAllowed = p.localNetworkAllowed;
  SetTimeouts(request, p.timeout);
  request.proxy = p.proxy;

  std::string working = p.headers;
  if (p.completeHeaders) working = CompleteDefaultHeaders(working, p.url, method, HeaderVariant::Scripted);
  if (p.normalizeHeaderNames) working = NormalizeHeaderNames(working);
  AddCredentials(request, p);
  if (p.cookies) AddCookieLine(request.headerLines, *p.cookies);
  AddHeaderLines(request.headerLines, working);
  SetBody(request, p);

  // The request object refuses a URL without a scheme at once (libcurl would guess http:// and
  // send a keyword out as a host name) and so does this one for every scheme but http and https.
  TransferResult result = IsWebUrl(p.url)
                              ? RunTransfer(request, p.requestObject ? &p.requestObject->Curl() : nullptr)
                              : TransferResult{};
  TellAnswer(result, p);
  return result.body;
}

}  // namespace mm
