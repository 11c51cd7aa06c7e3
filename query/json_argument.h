// Reading the JSON argument of a web-application command.
#pragma once

#include <rapidjson/document.h>

#include <string>
#include <string_view>

namespace query {

// Parses |argument| into |doc|; true when it is a JSON object (and nothing
// else: a raw NUL byte anywhere makes it invalid).
bool ParseObjectArgument(std::string_view argument, rapidjson::Document* doc);

// Copies the text member |name| of the object |doc| into |value|, embedded
// NUL bytes included; false when it is absent or not a text.
bool ReadTextMember(const rapidjson::Document& doc, const char* name, std::string* value);

}  // namespace query
