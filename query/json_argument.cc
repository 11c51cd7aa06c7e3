#include "query/json_argument.h"

#include <rapidjson/error/en.h>

#include <vector>

#include "query/json_string.h"

namespace query {
namespace {

// True when |text| opens more than |limit| arrays and objects at once.
// Brackets inside strings do not count; for text that is not JSON the answer
// may be off, and the parse refuses that text anyway.
bool NestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// True when every key and text of |root| is valid UTF-8. The parser checks
// the raw bytes only: an escape such as "\\udddd" decodes to a lone
// surrogate, which no answer may echo. Walked without recursion.
bool AllTextsValid(const rapidjson::Value& root) {
  std::vector<const rapidjson::Value*> pending = {&root};
  while (!pending.empty()) {
    const rapidjson::Value& value = *pending.back();
    pending.pop_back();
    if (value.IsString()) {
      if (!IsValidUtf8({value.GetString(), value.GetStringLength()})) return false;
    } else if (value.IsArray()) {
      for (const rapidjson::Value& item : value.GetArray()) pending.push_back(&item);
    } else if (value.IsObject()) {
      for (const auto& member : value.GetObject()) {
        pending.push_back(&member.name);
        pending.push_back(&member.value);
      }
    }
  }
  return true;
}

bool Refuse(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

bool ParseArgumentObject(std::string_view argument, rapidjson::Document* document,
                         std::string* error, size_t max_bytes) {
  if (argument.empty()) return Refuse(error, "the argument is empty; a JSON object is expected");
  if (argument.size() > max_bytes) return Refuse(error, "the argument is too long");
  // The parser takes a NUL byte for the end of the text; valid JSON has none.
  if (argument.find('\0') != argument.npos) return Refuse(error, "the argument holds a NUL byte");
  if (NestsDeeperThan(argument, kMaxArgumentDepth)) {
    return Refuse(error, "the argument nests more than " + std::to_string(kMaxArgumentDepth) +
                             " levels deep");
  }
  // Iterative parsing keeps nesting off the stack whatever the check above
  // let through; invalid UTF-8 is refused so texts echoed into answers stay
  // valid.
  document->Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
      argument.data(), argument.size());
  if (document->HasParseError()) {
    return Refuse(error, std::string("the argument is not valid JSON (") +
                             rapidjson::GetParseError_En(document->GetParseError()) +
                             " at offset " + std::to_string(document->GetErrorOffset()) + ")");
  }
  if (!document->IsObject()) return Refuse(error, "the argument is not a JSON object");
  if (!AllTextsValid(*document)) {
    return Refuse(error,
                  "the argument holds a text that is not valid Unicode (a lone surrogate escape)");
  }
  return true;
}

bool ReadTextMember(const rapidjson::Value& doc, const char* name, std::string* value) {
  const auto member = doc.FindMember(name);
  if (member == doc.MemberEnd() || !member->value.IsString()) return false;
  value->assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

bool ReadNameMember(const rapidjson::Value& doc, const char* name, std::string* value) {
  std::string text;
  if (!ReadTextMember(doc, name, &text) || text.find('\0') != std::string::npos) return false;
  *value = std::move(text);
  return true;
}

}  // namespace query
