// The process command line in the "--name=value" form. Pure logic: parsed
// once from argv and only read afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class CommandLine {
 public:
  // Parses |argv| (argv[0] is the program). "--name" is a flag, "--name=value"
  // a switch with a value; a lone "--" ends switch parsing. Anything else is a
  // plain argument. A repeated switch keeps its last value.
  static std::shared_ptr<CommandLine> FromArgv(const std::vector<std::string>& argv);

  bool HasSwitch(const std::string& name) const;
  // The switch's value, "" when absent or given without a value.
  std::string GetSwitchValue(const std::string& name) const;
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::string& program() const { return program_; }

  // The process-wide command line, set once at start-up (may be null).
  static std::shared_ptr<CommandLine> Global();
  static void SetGlobal(std::shared_ptr<CommandLine> command_line);

 private:
  std::string program_;
  std::map<std::string, std::string> switches_;
  std::vector<std::string> arguments_;
};

// Reads a decimal integer the way atoi does: leading blanks, optional sign,
// leading digits; 0 when there are no digits. Saturates instead of overflowing.
int ParseLeadingInt(const std::string& text);

}  // namespace engine
