// Every text the program answers a page with passes here: the page side reads
// answers as UTF-8, and a failure text may quote bytes from outside (a port
// name, a device's reply, a file name) that are not.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// True when |text| is valid UTF-8; NUL bytes count as valid characters.
bool IsValidUtf8Text(std::string_view text);

// |text| with each byte that is not part of valid UTF-8 replaced by U+FFFD.
// NUL bytes are kept: they are valid characters and answers may carry them.
std::string ReplaceInvalidUtf8(std::string_view text);

}  // namespace engine
