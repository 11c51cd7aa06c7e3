// A page's string as the bytes sent to the program. The engine's own
// conversion to UTF-8 stops at a lone surrogate (a half of a UTF-16 pair,
// which has no UTF-8 form), so "abc\uD800def" reached the program as "abc":
// another request than the page made. The engine's JSON form of the string
// writes a lone surrogate as an escape instead; read back here, each becomes
// U+FFFD, as the program does with bytes that are not UTF-8. NULs and
// control characters pass as they are. Nothing of the page's own script
// takes part, so a page cannot change the conversion.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <string_view>

namespace renderer {

// The UTF-8 bytes of the string |text|.
std::string PageTextBytes(JSCValue* text);

// The text of the JSON string literal |json| ("..." with its escapes), a
// lone surrogate escape read as U+FFFD; empty when |json| is no literal.
std::string DecodeJsonStringLiteral(std::string_view json);

}  // namespace renderer
