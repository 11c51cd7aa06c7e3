#include "query/json_argument.h"

namespace query {

bool ParseObjectArgument(std::string_view argument, rapidjson::Document* doc) {
  // The parser takes a NUL byte for the end of the text; valid JSON has none.
  if (argument.find('\0') != argument.npos) return false;
  doc->Parse(argument.data(), argument.size());
  return !doc->HasParseError() && doc->IsObject();
}

bool ReadTextMember(const rapidjson::Document& doc, const char* name, std::string* value) {
  const auto member = doc.FindMember(name);
  if (member == doc.MemberEnd() || !member->value.IsString()) return false;
  value->assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

}  // namespace query
