/*
 * Builds and tidies request header text kept as "\r\n"-separated lines. CompleteDefaultHeaders
 * appends the default lines a caller left out, NormalizeHeaderNames capitalises each word of every
 * header name, and HeaderName and HeaderValue split a line at its first colon. Nothing here keeps
 * state between calls.
 */
#include "http/request_headers.h"

#include <vector>

#include "util/text.h"

namespace mm {

std::string CompleteDefaultHeaders(std::string_view headerText, std::string_view url,
                                   Method method, HeaderVariant variant) {
  std::string text(headerText);
  auto lacks = [&](std::string_view key) { return !Contains(text, key, true); };
  // For Inet an empty text starts with the Accept line. For Scripted an empty text gets "\r\n"
  // before its first added line, so the result begins with an empty line.
  if (variant == HeaderVariant::Inet && text.empty()) text = "Accept: */*";
  if (lacks("Accept:")) text += "\r\nAccept: */*";
  if (lacks("Referer:")) {
    text += "\r\nReferer: ";
    text += url;
  }
  if (lacks("Accept-Language:")) text += "\r\nAccept-Language: zh-cn";
  if (variant == HeaderVariant::Scripted && lacks("User-Agent:")) {
    text += "\r\nUser-Agent: ";
    text += kDefaultUserAgent;
  }
  // Only Post gets the form content type; Put and the other methods get none.
  if (method == Method::Post && lacks("Content-Type:")) {
    text += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  return text;
}

std::string CapitalizeFirst(std::string_view text) {
  std::string out(text);
  // Subtracting 32 raises an ASCII a–z letter; any other first character stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

std::string NormalizeHeaderNames(std::string_view headerText) {
  std::vector<std::string> kept;
  for (const std::string& line : Split(headerText, "\r\n")) {
    int colon = Find(line, ":");
    if (colon < 0) continue;
    // Find's position counts from 1 here: the first colon - 1 characters are the name, and rest
    // starts at the colon itself.
    std::string name = line.substr(0, static_cast<std::size_t>(colon - 1));
    std::string rest = line.substr(static_cast<std::size_t>(colon - 1));
    std::string capitalised;
    std::size_t begin = 0;
    // Every word between dashes; empty words stay empty and every dash keeps its place.
    for (;;) {
      std::size_t dash = name.find('-', begin);
      // When no dash is left, dash is npos and substr takes the rest of the name. For example,
      // "content--type" splits into "content", "" and "type" and becomes "Content--Type".
      capitalised += CapitalizeFirst(std::string_view(name).substr(begin, dash - begin));
      if (dash == std::string::npos) break;
      capitalised += '-';
      begin = dash + 1;
    }
    kept.push_back(capitalised + rest);
  }
  return Join(kept, "\r\n");
}

std::string HeaderName(std::string_view line) {
  int colon = Find(line, ":");
  if (colon < 0) return {};
  return Trim(line.substr(0, static_cast<std::size_t>(colon - 1)));
}

std::string HeaderValue(std::string_view line) {
  int colon = Find(line, ":");
  if (colon < 0) return {};
  return Trim(line.substr(static_cast<std::size_t>(colon)));
}

}  // namespace mm
