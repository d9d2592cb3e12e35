/*
 * Table-driven checks of the header and cookie helpers. CompleteDefaultHeaders is expected to add
 * the Accept, Referer, Accept-Language, User-Agent and Content-Type lines the caller did not give.
 * NormalizeHeaderNames capitalizes names and drops lines without a colon. CollectSetCookies
 * gathers Set-Cookie pairs from a response block, and MergeCookies folds returned cookies into the
 * kept ones. Every case runs under SCOPED_TRACE, so a failing row reports its name or input.
 */
#include "http/request_headers.h"

#include <gtest/gtest.h>

#include "http/cookie_jar.h"
#include "util/encoding.h"

namespace mm {
namespace {

// The page address every CompleteDefaultHeaders case passes; it is expected back as the Referer
// value whenever the caller gave no referer line.
const std::string kUrl = "http://a.example/x?y=1";

TEST(RequestHeaders, CompleteDefaultHeaders) {
  struct Case {
    const char* name;
    std::string text;
    Method method;
    HeaderVariant variant;
    std::string expected;
  };
  // Expected only from the Scripted variant, as the last added line, and only when the caller gave
  // no user-agent line. The Scripted empty case also expects a leading CRLF before Accept, which
  // the Inet empty case does not.
  const std::string ua = "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
  // The caller's text stays first and the defaults follow it. A caller line suppresses only its
  // own default, matched without regard to case: "accept-language" suppresses Accept-Language and
  // "X-Referer" suppresses Referer. Content-Type is added for Post but not for Put.
  const Case cases[] = {
      {"scripted_empty_get", "", Method::Get, HeaderVariant::Scripted,
       "\r\nAccept: */*\r\nReferer: " + kUrl + "\r\nAccept-Language: zh-cn" + ua},
      {"inet_empty_post", "", Method::Post, HeaderVariant::Inet,
       "Accept: */*\r\nReferer: " + kUrl +
           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded"},
      {"lower_case_accept_language_suppresses_only_its_line", "accept-language: en", Method::Get,
       HeaderVariant::Inet,
       "accept-language: en\r\nAccept: */*\r\nReferer: " + kUrl},
      {"x_referer_suppresses_referer", "X-Referer: r", Method::Get, HeaderVariant::Inet,
       "X-Referer: r\r\nAccept: */*\r\nAccept-Language: zh-cn"},
      {"content_type_present_post", "Content-Type: text/xml", Method::Post, HeaderVariant::Inet,
       "Content-Type: text/xml\r\nAccept: */*\r\nReferer: " + kUrl + "\r\nAccept-Language: zh-cn"},
      {"content_type_only_for_post", "", Method::Put, HeaderVariant::Inet,
       "Accept: */*\r\nReferer: " + kUrl + "\r\nAccept-Language: zh-cn"},
      {"caller_user_agent_kept", "user-agent: x", Method::Get, HeaderVariant::Scripted,
       "user-agent: x\r\nAccept: */*\r\nReferer: " + kUrl + "\r\nAccept-Language: zh-cn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompleteDefaultHeaders(c.text, kUrl, c.method, c.variant), c.expected);
  }
}

TEST(RequestHeaders, NormalizeNamesAndSplitLines) {
  // Lines without a colon and blank lines are dropped, so "a" and "c" vanish and only "b: 1" is
  // kept. The first letter of each hyphen-separated part is uppercased and the rest is left as
  // written ("content-TYPE" becomes "Content-TYPE"). A trailing CRLF is not kept.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\n\r\nb: 1\r\nc", "B: 1"},
      {"content-type: text/html", "Content-Type: text/html"},
      {"x-requested-with:XMLHttpRequest", "X-Requested-With:XMLHttpRequest"},
      {"content-TYPE: a", "Content-TYPE: a"},
      {"SOAPAction: \"x\"\r\nUser-Agent: u", "SOAPAction: \"x\"\r\nUser-Agent: u"},
      {"referer: http://h:8080/p", "Referer: http://h:8080/p"},
      {"-a--b-: v", "-A--B-: v"},
      {"", ""},
      {"no colon at all", ""},
      {"k: v\r\n", "K: v"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(NormalizeHeaderNames(in), out);
  }
  EXPECT_EQ(HeaderName("  Accept  :  text/html  "), "Accept");
  EXPECT_EQ(HeaderValue("  Accept  :  text/html  "), "text/html");
  EXPECT_EQ(HeaderValue("Referer: http://h:1/p"), "http://h:1/p");
  EXPECT_EQ(HeaderName("no colon"), "");
  EXPECT_EQ(HeaderValue("no colon"), "");
  EXPECT_EQ(CapitalizeFirst(""), "");
  // A GBK double-byte lead is left unchanged rather than treated as a lowercase letter.
  EXPECT_EQ(CapitalizeFirst(Gbk("中a")), Gbk("中a"));
}

TEST(CookieJar, CollectSetCookies) {
  // Only the exact "Set-Cookie: " prefix counts, so the lowercase and no-space rows yield nothing.
  // Each pair is cut at its first ';' and the pairs are joined with "; ". An empty first pair
  // still leaves its separator ("; b=2").
  const std::pair<std::string, std::string> cases[] = {
      {"Set-Cookie: a=1; path=/", "a=1"},
      {"Set-Cookie: a=1", "a=1"},
      {"set-cookie: a=1", ""},
      {"Set-Cookie:a=1", ""},
      {"Set-Cookie: ; path=/", ""},
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2", "a=1; b=2"},
      {"Set-Cookie: ; path=/\r\nSet-Cookie: b=2", "; b=2"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: s=x; HttpOnly\r\n\r\n", "s=x"},
      {"", ""},
  };
  for (const auto& [block, collected] : cases) {
    SCOPED_TRACE(block);
    EXPECT_EQ(CollectSetCookies(block), collected);
  }
}

TEST(CookieJar, MergeCookies) {
  struct Case {
    std::string before, returned, merged;
  };
  // Returned cookies come first, followed by kept cookies whose names were not returned. A
  // returned "deleted" value removes the name. Duplicate kept names keep the first (a=1).
  // Identical returned pairs collapse, but differing ones (x=1; x=2) both stay. "a=1;b=2" has no
  // "; " separator, so it stays one item named a.
  const Case cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"a=1; b=2", "a=deleted", "b=2"},
      {"a=1; a=5", "", "a=1"},
      {"", "x=1; x=1", "x=1"},
      {"", "x=1; x=2", "x=1; x=2"},
      {"a=1;", "", "a=1"},
      {"a=1;b=2", "b=3", "b=3; a=1;b=2"},
      {"", "", ""},
      {"  a=1  ", "b=2;", "b=2; a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " + " + c.returned);
    std::string cookies = c.before;
    EXPECT_EQ(MergeCookies(cookies, c.returned), c.merged);
    // The merge is also written back into the string passed in.
    EXPECT_EQ(cookies, c.merged);
  }
  // The first occurrence of each item is kept, in its original order.
  EXPECT_EQ(RemoveDuplicateItems("a|b|a|c|b", "|"), "a|b|c");
  // The name is trimmed, and a cookie without '=' is all name.
  EXPECT_EQ(CookieName(" sid = 5 "), "sid");
  EXPECT_EQ(CookieName(" flag "), "flag");
}

}  // namespace
}  // namespace mm
