/*
 * Reads message arguments by position and type, and detaches messages from memory they merely
 * borrow. A wrong index or type gives false, 0 or an empty text, so a caller cannot tell these
 * from real values.
 */
#include "engine/process_message.h"

namespace engine {

bool ProcessMessage::GetBool(size_t index) const {
  if (index >= args.size()) return false;
  const bool* value = std::get_if<bool>(&args[index]);
  return value ? *value : false;
}

int64_t ProcessMessage::GetInt(size_t index) const {
  if (index >= args.size()) return 0;
  const int64_t* value = std::get_if<int64_t>(&args[index]);
  return value ? *value : 0;
}

std::string ProcessMessage::GetString(size_t index) const { return std::string(GetText(index)); }

std::string_view ProcessMessage::GetText(size_t index) const {
  if (index >= args.size()) return std::string_view();
  if (const std::string* value = std::get_if<std::string>(&args[index])) return *value;
  if (const TextView* view = std::get_if<TextView>(&args[index])) return view->text;
  return std::string_view();
}

ProcessMessage OwnedCopy(const ProcessMessage& message) {
  ProcessMessage copy{message.name, {}};
  for (const ProcessValue& value : message.args) {
    if (const TextView* view = std::get_if<TextView>(&value)) {
      // Copying the TextView itself would copy only a pointer, which dangles for a borrowed text
      // once the sender's buffer is gone.
      copy.args.emplace_back(std::string(view->text));
    } else {
      copy.args.push_back(value);
    }
  }
  return copy;
}

}  // namespace engine
