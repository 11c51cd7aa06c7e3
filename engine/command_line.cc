/*
 * Sorts argv into a program name, switches and plain arguments, and reads integers from text
 * without overflow. FromArgv only builds a command line; SetGlobal publishes one for the process,
 * and a mutex guards that shared pointer.
 */
#include "engine/command_line.h"

#include <cctype>
#include <climits>
#include <mutex>

namespace engine {
namespace {
std::mutex g_global_mutex;
std::shared_ptr<CommandLine> g_global;
}  // namespace

std::shared_ptr<CommandLine> CommandLine::FromArgv(const std::vector<std::string>& argv) {
  auto line = std::make_shared<CommandLine>();
  if (argv.empty()) return line;
  line->program_ = argv[0];
  bool switches_done = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Under three characters there is no room for a switch name, so "-x" and "" stay plain
    // arguments. Only the first "--" is dropped.
    if (switches_done || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (!switches_done && arg == "--") {
        switches_done = true;
        continue;
      }
      line->arguments_.push_back(arg);
      continue;
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      line->switches_[arg.substr(2)] = "";
    } else {
      // For "--cache-path=/tmp/a=b" the first '=' is at index 12, so the name is the 10 characters
      // from index 2.
      line->switches_[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
    }
  }
  return line;
}

bool CommandLine::HasSwitch(const std::string& name) const { return switches_.count(name) > 0; }

std::string CommandLine::GetSwitchValue(const std::string& name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? std::string() : it->second;
}

std::shared_ptr<CommandLine> CommandLine::Global() {
  std::lock_guard<std::mutex> lock(g_global_mutex);
  // The caller's copy keeps the object alive even if SetGlobal replaces it later.
  return g_global;
}

void CommandLine::SetGlobal(std::shared_ptr<CommandLine> command_line) {
  std::lock_guard<std::mutex> lock(g_global_mutex);
  g_global = std::move(command_line);
}

int ParseLeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Pinned one past INT_MAX, the value cannot overflow however many digits follow, and negating
    // it gives exactly INT_MIN.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace engine
