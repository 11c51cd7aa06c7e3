// A page's string as the bytes sent to the program. The engine's own
// conversion to UTF-8 stops at a lone surrogate (a half of a UTF-16 pair,
// which has no UTF-8 form), so "abc\uD800def" reached the program as "abc":
// another request than the page made. Each lone surrogate becomes U+FFFD
// first, as the program does with bytes that are not UTF-8; NULs and
// control characters pass as they are.
#pragma once

#include <jsc/jsc.h>

#include <string>

#include "engine/gobject_ptr.h"

namespace renderer {

// The function that makes a string well-formed in |context|, taken from the
// context before any page script runs, so a page that replaces
// String.prototype or Reflect cannot change what it does.
engine::GObjectPtr<JSCValue> WellFormedFunction(JSCContext* context);

// The UTF-8 bytes of the string |text|, made well-formed by |well_formed|.
std::string PageTextBytes(JSCValue* well_formed, JSCValue* text);

}  // namespace renderer
