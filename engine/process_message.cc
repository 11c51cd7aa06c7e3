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

std::string ProcessMessage::GetString(size_t index) const {
  if (index >= args.size()) return std::string();
  const std::string* value = std::get_if<std::string>(&args[index]);
  return value ? *value : std::string();
}

}  // namespace engine
