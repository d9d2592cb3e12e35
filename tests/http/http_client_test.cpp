/*
 * Drives the two request clients, HttpRequest and InetRequest, against a local RecordingServer.
 * The server answers each served path with a canned response and records the method, target,
 * headers and body it received. Each test serves a path, calls a client with
 * designated-initializer options and reads back what arrived through the fixture's Last(). Where
 * the two clients differ, for example on cookie text, a URL without a scheme or failure output,
 * both behaviours are pinned side by side.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "http/abort_signal.h"
#include "http/http_request.h"
#include "http/inet_request.h"
#include "support/recording_server.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::SecondsSince;

using test::CannedResponse;
using test::RecordingServer;
using Clock = std::chrono::steady_clock;


// gtest builds a new fixture for each test, so served paths and recorded requests never carry over
// between tests.
class HttpClientTest : public ::testing::Test {
 protected:
  RecordingServer server_;
  // A request refused before reaching the server leaves the list empty. An empty RecordedRequest
  // is returned then, so checks compare against empty fields instead of calling back() on an empty
  // vector.
  test::RecordedRequest Last() {
    auto requests = server_.Requests();
    return requests.empty() ? test::RecordedRequest{} : requests.back();
  }
};

TEST_F(HttpClientTest, MethodIndexSelectsTheVerb) {
  // The numbers callers pass; one outside the table is GET.
  const std::pair<int, const char*> cases[] = {{-1, "GET"}, {0, "GET"}, {1, "POST"}, {2, "HEAD"},
                                               {3, "PUT"},  {5, "DELETE"}, {8, "GET"}, {100, "GET"}};
  server_.Serve("/v", CannedResponse{.body = "ok"});
  for (const auto& [number, verb] : cases) {
    SCOPED_TRACE(number);
    // The cast lets any int through as a Method, so negative and too-large values reach both
    // clients unchanged.
    const Method method = static_cast<Method>(number);
    HttpRequest({.url = server_.Url("/v"), .method = method, .timeout = 2});
    EXPECT_EQ(Last().method, verb);
    InetRequest({.url = server_.Url("/v"), .method = method});
    EXPECT_EQ(Last().method, verb);
  }
}

TEST_F(HttpClientTest, DefaultHeaderLinesInTheirOrder) {
  server_.Serve("/h", CannedResponse{.body = "ok"});
  const std::string url = server_.Url("/h?a=1");
  EXPECT_EQ(HttpRequest({.url = url}), "ok");
  test::RecordedRequest r = Last();
  // The order is part of the expectation: Host first, then the four defaults, and no other lines
  // when the caller adds none.
  EXPECT_EQ(r.HeaderNames(),
            (std::vector<std::string>{"Host", "Accept", "Referer", "Accept-Language", "User-Agent"}));
  EXPECT_EQ(r.Header("Accept"), "*/*");
  // The default Referer is the full request URL, query included.
  EXPECT_EQ(r.Header("Referer"), url);
  EXPECT_EQ(r.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");

  // A POST body gets a form Content-Type by default, and no Expect line is sent, so no
  // 100-continue exchange is asked for.
  HttpRequest({.url = url, .method = Method::Post, .body = "a=1&b=2"});
  r = Last();
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body, "a=1&b=2");
  EXPECT_EQ(r.Header("Expect"), "");
}

TEST_F(HttpClientTest, CallerLinesSuppressAndKeepAliveIsSkipped) {
  server_.Serve("/h", CannedResponse{.body = "ok"});
  // The caller's lines are lower-case. After name normalisation, accept replaces the default
  // Accept, so only one is sent, and the keep-alive Connection line is dropped.
  HttpRequest({.url = server_.Url("/h"),
               .headers = "accept: text/html\r\nconnection: keep-alive\r\nx-token: t"});
  test::RecordedRequest r = Last();
  int accepts = 0;
  for (const auto& [name, value] : r.headers) accepts += name == "Accept";
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(r.Header("Accept"), "text/html");
  EXPECT_EQ(r.Header("X-Token"), "t");
  EXPECT_EQ(r.Header("Connection"), "");
  // Without normalisation the lower-case name does not match "Connection" and is sent.
  HttpRequest({.url = server_.Url("/h"), .headers = "connection: keep-alive\r\nx: 1",
               .normalizeHeaderNames = false});
  EXPECT_EQ(Last().Header("connection"), "keep-alive");
}

TEST_F(HttpClientTest, BodyBytesWinOverBodyText) {
  server_.Serve("/b", CannedResponse{});
  // When both are set, the raw bytes win and the text is ignored. The string is built with an
  // explicit length so the NUL byte stays inside it.
  HttpRequest({.url = server_.Url("/b"), .method = Method::Post, .body = "text", .bodyBytes = std::string("\0\1b", 3)});
  EXPECT_EQ(Last().body, std::string("\0\1b", 3));
}

TEST_F(HttpClientTest, CookiesGoOutAndMergedCookiesComeBack) {
  server_.Serve("/c", CannedResponse{.headers = {{"Set-Cookie", "b=2; path=/"}, {"Set-Cookie", "a=deleted"}},
                                     .body = "ok"});
  // HttpRequest takes a whole Cookie: line and strips the prefix before sending. The reply sets b
  // and deletes a, so the merge drops a, adds b and keeps c. The result, b=2; c=3, lands in both
  // the in/out string and returnedCookies.
  std::string cookies = "Cookie: a=1; c=3";
  std::string returned;
  HttpRequest({.url = server_.Url("/c"), .cookies = &cookies, .returnedCookies = &returned});
  EXPECT_EQ(Last().Header("Cookie"), "a=1; c=3");
  EXPECT_EQ(cookies, "b=2; c=3");
  EXPECT_EQ(returned, "b=2; c=3");

  std::string empty;
  HttpRequest({.url = server_.Url("/c"), .cookies = &empty});
  bool sent = false;
  for (const auto& [name, value] : Last().headers) sent |= name == "Cookie";
  EXPECT_TRUE(sent) << "an empty cookie text still sends an empty Cookie line";

  // InetRequest takes bare cookie text with no Cookie: prefix, and its merge keeps only b=2 here.
  std::string inet = "a=1";
  std::string inetReturned;
  InetRequest({.url = server_.Url("/c"), .cookies = &inet, .returnedCookies = &inetReturned});
  EXPECT_EQ(Last().Header("Cookie"), "a=1");
  EXPECT_EQ(inet, "b=2");
}

TEST_F(HttpClientTest, ProxyReceivesTheAbsoluteTargetAndBasicCredentials) {
  server_.Serve("/p", CannedResponse{.body = "via proxy"});
  // The recording server acts as the proxy, so the request target it records is the absolute URL.
  const std::string proxy = "127.0.0.1:" + std::to_string(server_.Port());
  // The name is never resolved: the proxy stand-in is asked for it.
  EXPECT_EQ(HttpRequest({.url = "http://catalogue.invalid/p?q=1", .proxy = proxy, .proxyUser = "user",
                         .proxyPassword = "pa:ss"}),
            "via proxy");
  test::RecordedRequest r = Last();
  EXPECT_EQ(r.target, "http://catalogue.invalid/p?q=1");
  EXPECT_EQ(r.Header("Proxy-Authorization"), "Basic " + Base64Encode("user:pa:ss"));
  EXPECT_EQ(Base64Encode("user:pa:ss"), "dXNlcjpwYTpzcw==");

  // With credentials aimed at the server, the proxy receives no Proxy-Authorization line.
  HttpRequest({.url = "http://catalogue.invalid/p", .proxy = proxy, .proxyUser = "user", .credentialTarget = CredentialTarget::Server});
  EXPECT_EQ(Last().Header("Proxy-Authorization"), "");
  HttpRequest({.url = server_.Url("/p"), .proxyUser = "user", .proxyPassword = "x"});
  EXPECT_EQ(Last().Header("Proxy-Authorization"), "") << "no proxy, no credentials";
}

TEST_F(HttpClientTest, Base64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out);
}

TEST_F(HttpClientTest, ChineseKeywordArrivesAsPercentEscapedUtf8) {
  server_.Serve("/s", CannedResponse{.body = "ok"});
  // The keyword goes through Gbk() first. The server must still see it percent-escaped as UTF-8,
  // with the space as %20, while the %41 already present is left as it is.
  HttpRequest({.url = server_.Url("/s?wd=") + Gbk("投屏 设备") + "&x=%41"});
  EXPECT_EQ(Last().target, "/s?wd=%E6%8A%95%E5%B1%8F%20%E8%AE%BE%E5%A4%87&x=%41");
}

TEST_F(HttpClientTest, RedirectsFollowedUnlessSwitchedOff) {
  server_.Serve("/from", CannedResponse{.status = 302, .reason = "Found",
                                        .headers = {{"Location", "/to"}}, .body = "moved"});
  server_.Serve("/to", CannedResponse{.headers = {{"X-Final", "1"}}, .body = "arrived"});
  int status = 0;
  std::string headers;
  EXPECT_EQ(HttpRequest({.url = server_.Url("/from"), .returnedHeaders = &headers, .status = &status}),
            "arrived");
  // status reports the response reached after following the redirect, not the 302.
  EXPECT_EQ(status, 200);
  EXPECT_NE(headers.find("X-Final: 1\r\n"), std::string::npos);
  EXPECT_EQ(headers.find("Location"), std::string::npos) << "only the final answer's head";
  EXPECT_EQ(HttpRequest({.url = server_.Url("/from"), .status = &status, .noRedirect = true}), "moved");
  EXPECT_EQ(status, 302);
  // InetRequest honours noRedirect as well, and otherwise follows Location to /to.
  EXPECT_EQ(InetRequest({.url = server_.Url("/from"), .noRedirect = true}), "moved");
  EXPECT_EQ(InetRequest({.url = server_.Url("/from")}), "arrived");
}

TEST_F(HttpClientTest, SilentServerGivesUpAfterTheTimeOutGiven) {
  server_.Serve("/silent", CannedResponse{.silent = true});
  int status = -1;
  std::string headers = "untouched";
  auto start = Clock::now();
  // On time-out the body is empty, status is reset to 0 and returnedHeaders is cleared, so earlier
  // contents are never taken for an answer.
  EXPECT_EQ(HttpRequest({.url = server_.Url("/silent"), .returnedHeaders = &headers, .status = &status,
                         .timeout = 1}),
            "");
  // The one second asked for, not the 15-second default: the bound lies halfway between.
  const double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.9) << "gave up before the time-out";
  EXPECT_LT(waited, 8.0) << "the time-out given was not used";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(headers, "");
}

TEST_F(HttpClientTest, AbortEndsARequestInFlightAtOnce) {
  server_.Serve("/silent", CannedResponse{.silent = true});
  for (bool inet : {false, true}) {
    SCOPED_TRACE(inet ? "InetRequest" : "HttpRequest");
    server_.ClearRequests();
    AbortSignal abort;
    // The aborter waits until the server has recorded the request, so the abort lands while the
    // request is in flight rather than before it starts.
    std::thread aborter([&] {
      test::WaitFor([&] { return server_.RequestCount() > 0; }, 10000);
      abort.Abort();
    });
    auto start = Clock::now();
    Bytes body = inet ? InetRequest({.url = server_.Url("/silent"), .abort = &abort})
                      : HttpRequest({.url = server_.Url("/silent"), .timeout = 15, .abort = &abort});
    double waited = SecondsSince(start);
    // The lambda holds references to abort, and a joinable std::thread destroyed at scope end
    // would call std::terminate.
    aborter.join();
    EXPECT_EQ(body, "");
    // Far below the time-outs (15 s here, a 30-second stall for InetRequest) that would hold a
    // request the abort did not end.
    EXPECT_LT(waited, 5.0) << "the abort did not end the wait";
  }
  // A signal raised before the call must end it too, even without a timeout given.
  AbortSignal already;
  already.Abort();
  EXPECT_EQ(HttpRequest({.url = server_.Url("/silent"), .abort = &already}), "");
}

TEST_F(HttpClientTest, AnswersAboveTheCapOrBrokenOffReadAsNone) {
  const std::string chunk(4096, 'x');
  // 3 MiB against a 1 MiB cap gives nothing rather than a cut-off body, while exactly 1 MiB still
  // comes back whole, so reaching the cap is allowed.
  server_.Serve("/big", CannedResponse{.body = chunk, .repeatBodyTo = std::size_t{3} << 20});
  server_.Serve("/fits", CannedResponse{.body = chunk, .repeatBodyTo = std::size_t{1} << 20});
  server_.Serve("/broken", CannedResponse{.body = std::string(10000, 'y'), .closeMidway = true});
  const std::size_t cap = std::size_t{1} << 20;
  EXPECT_EQ(HttpRequest({.url = server_.Url("/big"), .maxAnswerBytes = cap}), "");
  EXPECT_EQ(HttpRequest({.url = server_.Url("/fits"), .maxAnswerBytes = cap}).size(), cap);
  EXPECT_EQ(InetRequest({.url = server_.Url("/big"), .maxAnswerBytes = cap}), "");
  EXPECT_EQ(HttpRequest({.url = server_.Url("/broken")}), "");
  EXPECT_EQ(InetRequest({.url = server_.Url("/broken")}), "");
}

TEST_F(HttpClientTest, UnreachableHost) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/description.xml";
  std::string headers, cookies = "old=1", returned = "x";
  EXPECT_EQ(InetRequest({.url = url, .returnedCookies = &returned, .returnedHeaders = &headers}), "");
  // On a failed connection InetRequest fills returnedHeaders with 5000 spaces and clears
  // returnedCookies. HttpRequest instead sets status 0, clears its headers and leaves the cookie
  // string as it was.
  EXPECT_EQ(headers, std::string(5000, ' '));
  EXPECT_EQ(returned, "");
  int status = -1;
  std::string httpHeaders = "x";
  EXPECT_EQ(HttpRequest({.url = url, .cookies = &cookies, .returnedHeaders = &httpHeaders, .status = &status}), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(httpHeaders, "");
  EXPECT_EQ(cookies, "old=1");
}

// A hostile catalogue answer names the poster; only http and https may be fetched, by either
// client, directly or through a redirect.
TEST_F(HttpClientTest, OnlyWebSchemesAreFetchedDirectlyOrThroughARedirect) {
  // probe.Connected() must stay false after every target, direct or through a redirect, so none of
  // these schemes opens a connection to its port.
  test::ListeningProbe probe;
  ASSERT_NE(probe.Port(), 0);
  const std::string port = std::to_string(probe.Port());
  const std::string secretFile = testing::TempDir() + "/mumian-scheme-secret.txt";
  {
    FILE* f = std::fopen(secretFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("secret", f);
    std::fclose(f);
  }
  // The upper-case GOPHER entry checks that scheme matching ignores case.
  const std::string targets[] = {
      "gopher://127.0.0.1:" + port + "/_GET%20/x%0D%0AX-Injected:%201%0D%0A",
      "GOPHER://127.0.0.1:" + port + "/_x",
      "dict://127.0.0.1:" + port + "/d:x",
      "ftp://127.0.0.1:" + port + "/x",
      "telnet://127.0.0.1:" + port,
      "file://" + secretFile,
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    int status = -1;
    EXPECT_EQ(HttpRequest({.url = target, .status = &status, .timeout = 2}), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(InetRequest({.url = target}), "");
    server_.Serve("/redirect", CannedResponse{.status = 302, .reason = "Found",
                                              .headers = {{"Location", target}}, .body = "moved"});
    EXPECT_EQ(HttpRequest({.url = server_.Url("/redirect"), .timeout = 2}), "");
    EXPECT_EQ(InetRequest({.url = server_.Url("/redirect")}), "");
    EXPECT_FALSE(probe.Connected());
  }
  std::remove(secretFile.c_str());
}

TEST_F(HttpClientTest, AUrlWithoutSchemeIsNoRequestForHttpRequestButHttpForInetRequest) {
  test::ListeningProbe probe;
  const std::string bare = "127.0.0.1:" + std::to_string(probe.Port()) + "/x";
  int status = -1;
  EXPECT_EQ(HttpRequest({.url = bare, .status = &status, .timeout = 2}), "");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(probe.Connected()) << "libcurl guessed http:// for a URL without a scheme";
  server_.Serve("/bare", CannedResponse{.body = "plain http"});
  EXPECT_EQ(InetRequest({.url = "127.0.0.1:" + std::to_string(server_.Port()) + "/bare"}), "plain http");
  EXPECT_EQ(HttpRequest({.url = "HTTP://127.0.0.1:" + std::to_string(server_.Port()) + "/bare"}), "plain http");
}

TEST_F(HttpClientTest, InetSoapRequestSendsTheCallersLinesThenTheDefaults) {
  server_.Serve("/ctl", CannedResponse{.body = "<ok/>"});
  const std::string url = server_.Url("/ctl");
  // The caller's text has no trailing CRLF. Its lines are sent first, in the given order, and the
  // defaults follow; the caller's User-Agent and Content-Type stand in place of the defaults.
  const std::string headers =
      "SOAPAction: \"urn:schemas-upnp-org:service:AVTransport:1#Play\"\r\n"
      "User-Agent: UPnP/1.0 DLNADOC/1.50 Platinum/1.0.5.13\r\n"
      "Content-Type: text/xml; charset=\"utf-8\"";
  std::string raw;
  EXPECT_EQ(InetRequest({.url = url, .method = Method::Post, .body = "<s:Envelope/>", .headers = headers,
                         .returnedHeaders = &raw}),
            "<ok/>");
  test::RecordedRequest r = Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "<s:Envelope/>");
  EXPECT_EQ(r.Header("User-Agent"), "UPnP/1.0 DLNADOC/1.50 Platinum/1.0.5.13");
  EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(r.Header("Referer"), url);
  std::vector<std::string> ours;
  for (const std::string& name : r.HeaderNames()) {
    if (name == "SOAPAction" || name == "Content-Type" || name == "Accept" || name == "Referer" ||
        name == "Accept-Language") {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"SOAPAction", "Content-Type", "Accept", "Referer", "Accept-Language"}));
  // For InetRequest, returnedHeaders is the raw response head, from the status line through the
  // blank line that ends it.
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");

  // Without caller lines the default User-Agent returns, and a request with no body sends none.
  InetRequest({.url = server_.Url("/ctl")});
  r = Last();
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_EQ(r.body, "");
  InetRequest({.url = server_.Url("/ctl"), .method = Method::Head, .body = "x"});
  EXPECT_EQ(Last().method, "HEAD");
}

TEST(InetUrl, HostPortAndPath) {
  struct Case {
    std::string url, host;
    int port;
    std::string path;
  };
  // The host is lower-cased but the path keeps its case. A missing scheme still parses and a
  // non-numeric port gives 0. An empty URL gives host "", port 80 and path /.
  const Case cases[] = {
      {"http://192.168.1.5:49152/description.xml", "192.168.1.5", 49152, "/description.xml"},
      {"http://192.168.1.5/description.xml", "192.168.1.5", 80, "/description.xml"},
      {"https://tv.local/x", "tv.local", 443, "/x"},
      {"HTTP://TV.Local:8080/Upper/Path?Q=1", "tv.local", 8080, "/Upper/Path?Q=1"},
      {"http://tv.local", "tv.local", 80, "/"},
      {"tv.local:9/a", "tv.local", 9, "/a"},
      {"http://tv.local:abc/a", "tv.local", 0, "/a"},
      {"", "", 80, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
  }
}

TEST(InetUserAgent, ChosenFromTheHeaderText) {
  // Empty text gives the default agent, but a User-Agent line holding only spaces gives an empty
  // agent, not the default.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
      {"A: 1\r\nUser-Agent: Box/2\r\nB: 2", "Box/2"},
      {"User-Agent:   ", ""},
  };
  for (const auto& [text, agent] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ChooseUserAgent(text), agent);
  }
}

}  // namespace
}  // namespace mm
