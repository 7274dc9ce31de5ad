#pragma once
// Shell-style patterns for interface names (-I 'en*'), matched the same way on every platform:
// '*' any run of bytes, '?' one byte, '[abc]', '[a-z]', '[!a-z]' or '[^a-z]' one byte of the set
// or outside it, '\' takes the next byte as it is. A '[' without its ']' is a '[' of its own.
// Case counts, as in the names the interface list gives.
#include <string_view>

namespace cli {

// Whether `pattern` holds any of * ? [ \: a name written with none of them names one link exactly.
bool IsNamePattern(std::string_view pattern);

// Whether `name` is matched by `pattern` as a whole.
bool MatchesNamePattern(std::string_view pattern, std::string_view name);

} // namespace cli
