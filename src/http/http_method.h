#pragma once
// The request methods both HTTP clients know, numbered as the program's callers have always
// numbered them: Method::Post == 1.

#include <string>

namespace mm {

enum class Method : int { Get = 0, Post = 1, Head = 2, Put = 3, Options = 4, Delete = 5, Trace = 6, Connect = 7 };

// `method` itself when it is one of the table's, else Get: a number from outside the program
// may be any value, and an unknown one has always meant a plain GET.
Method KnownMethod(Method method);

// The verb sent on the request line ("GET", "POST", ...), of KnownMethod(method).
std::string MethodVerb(Method method);

}  // namespace mm
