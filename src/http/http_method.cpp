/*
 * Maps a method number to its request-line verb; any number outside Get through Connect is treated
 * as Get.
 */
#include "http/http_method.h"

namespace mm {

Method KnownMethod(Method method) {
  int index = static_cast<int>(method);
  return index >= static_cast<int>(Method::Get) && index <= static_cast<int>(Method::Connect) ? method : Method::Get;
}

std::string MethodVerb(Method method) {
  // Indexed by the enum's numbers, so this order must match Method.
  static const char* const verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return verbs[static_cast<int>(KnownMethod(method))];
}

}  // namespace mm
