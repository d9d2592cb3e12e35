// Cookie and header text: an answer's header block, the caller's cookies and header lines, and
// the URL the WinINet-style client splits itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "http/cookie_jar.h"
#include "http/curl_transfer.h"
#include "http/inet_request.h"
#include "http/request_headers.h"

// The method is any integer from -1 to 8 cast to Method, whether or not it names one of its
// enumerators.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto method = static_cast<mm::Method>(input.ConsumeIntegralInRange<int>(-1, 8));
  std::string cookies = input.ConsumeRandomLengthString(256);
  const std::string url = input.ConsumeRandomLengthString(256);
  const std::string headers = input.ConsumeRandomLengthString(512);
  const std::string block = input.ConsumeRemainingBytesAsString();

  // Set-Cookie values collected from the answer's block are merged into the caller's cookies,
  // which is why that string is not const.
  mm::MergeCookies(cookies, mm::CollectSetCookies(block));
  // Then the merged cookie string is deduplicated on its "; " separators.
  mm::RemoveDuplicateItems(cookies, "; ");
  for (auto variant : {mm::HeaderVariant::Scripted, mm::HeaderVariant::Inet}) {
    mm::NormalizeHeaderNames(mm::CompleteDefaultHeaders(headers, url, method, variant));
  }
  // The whole header text, not split into lines, goes to the name and value readers.
  mm::HeaderName(headers);
  mm::HeaderValue(headers);
  mm::ChooseUserAgent(mm::NormalizeHeaderNames(headers));
  mm::UrlHost(url);
  mm::UrlPort(url);
  mm::UrlPath(url);
  mm::IsWebUrl(url);
  mm::NamesOtherScheme(url);
  mm::EscapeUrlForWire(url);
  return 0;
}
