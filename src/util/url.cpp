/*
 * Resolves a reference against a base address in the steps of RFC 3986. Split breaks each address
 * into scheme, authority, path and query, and ResolveUrl picks a case by which parts the reference
 * has. Merge joins a relative path to the base's folder, RemoveDotSegments folds "." and ".." out,
 * and Recompose writes the pieces back. UrlPathExtension reads only the path.
 */
#include "util/url.h"

#include <optional>

#include "util/text.h"

namespace mm {

namespace {

struct UrlParts {
  std::optional<std::string_view> scheme, authority, query;
  std::string_view path;
};

// The generic split of RFC 3986, appendix B; the fragment is left out.
UrlParts Split(std::string_view url) {
  UrlParts parts;
  if (std::size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  std::size_t colon = url.find(':');
  // A colon ends a scheme only when no '/' or '?' comes before it (find_first_of gives npos when
  // there is none), so "a/b:c" has no scheme; a leading colon gives none either.
  if (colon != std::string_view::npos && colon > 0 && url.find_first_of("/?") > colon) {
    parts.scheme = url.substr(0, colon);
    url = url.substr(colon + 1);
  }
  if (url.substr(0, 2) == "//") {
    url = url.substr(2);
    std::size_t end = url.find_first_of("/?");
    parts.authority = url.substr(0, end);
    url = end == std::string_view::npos ? std::string_view() : url.substr(end);
  }
  if (std::size_t question = url.find('?'); question != std::string_view::npos) {
    parts.query = url.substr(question + 1);
    url = url.substr(0, question);
  }
  parts.path = url;
  return parts;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  std::string input(path), output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0 || input == "/.") {
      // Both forms become "/": "/." is two bytes long, and "/./x" loses its first three.
      input.replace(0, input.size() == 2 ? 2 : 3, "/");
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      // Also drops the last segment written: output "/a/b" with input "/../c" leaves output "/a"
      // and input "/c", giving "/a/c". With no slash in the output, the output is emptied.
      input.replace(0, input.size() == 3 ? 3 : 4, "/");
      std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = input.size();
      output.append(input, 0, next);
      input.erase(0, next);
    }
  }
  return output;
}

// RFC 3986, section 5.2.3. The pieces are appended one by one: g++ 12 at -O3 takes the copies
// of a literal-plus-string concatenation for overlapping ones and warns.
std::string Merge(const UrlParts& base, std::string_view referencePath) {
  std::string merged;
  if (base.authority && base.path.empty()) {
    merged = "/";
  } else {
    // Base path "/a/b" with reference "c" keeps "/a/" and gives "/a/c"; a base path with no slash
    // contributes nothing.
    std::size_t slash = base.path.rfind('/');
    if (slash != std::string_view::npos) merged = base.path.substr(0, slash + 1);
  }
  merged += referencePath;
  return merged;
}

std::string Recompose(std::string_view scheme, const std::optional<std::string>& authority,
                      const std::string& path, const std::optional<std::string_view>& query) {
  std::string url(scheme);
  url += ":";
  if (authority) {
    url += "//";
    url += *authority;
  }
  url += path;
  if (query) {
    url += "?";
    url += *query;
  }
  return url;
}

}  // namespace

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  const UrlParts b = Split(base);
  const UrlParts r = Split(reference);
  if (r.scheme) {
    std::optional<std::string> authority;
    if (r.authority) authority = std::string(*r.authority);
    return Recompose(*r.scheme, authority, RemoveDotSegments(r.path), r.query);
  }
  const std::string_view scheme = b.scheme.value_or("");
  if (r.authority) return Recompose(scheme, std::string(*r.authority), RemoveDotSegments(r.path), r.query);
  std::optional<std::string> authority;
  if (b.authority) authority = std::string(*b.authority);
  if (r.path.empty()) return Recompose(scheme, authority, std::string(b.path), r.query ? r.query : b.query);
  if (r.path[0] == '/') return Recompose(scheme, authority, RemoveDotSegments(r.path), r.query);
  return Recompose(scheme, authority, RemoveDotSegments(Merge(b, r.path)), r.query);
}

std::string UrlPathExtension(std::string_view url) {
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(path.substr(dot));
}

}  // namespace mm
