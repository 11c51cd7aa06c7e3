// Changes one test makes to the process and takes back when the object goes
// away: an environment variable and the working folder. For tests only.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::testing {

class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_value_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironmentVariable() {
    if (old_value_)
      setenv(name_.c_str(), old_value_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_value_;
};

class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder) {
    std::error_code error;
    old_folder_ = std::filesystem::current_path(error);
    entered_ = !error && chdir(folder.c_str()) == 0;
  }
  ~ScopedWorkingFolder() {
    if (entered_) std::filesystem::current_path(old_folder_);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  // False when the folder could not be entered (the working folder is unchanged).
  bool entered() const { return entered_; }

 private:
  std::filesystem::path old_folder_;
  bool entered_ = false;
};

}  // namespace platform::testing
