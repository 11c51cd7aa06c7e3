#include "platform/serial_ports.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace platform {
namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The serial core's "type" attribute: the UART kind, 0 when no UART answered
// at that slot. Absent for ports outside the serial core (USB, ACM).
std::optional<long> PortType(const std::string& entry) {
  std::ifstream in(entry + "/type");
  long type = 0;
  if (!(in >> type)) return std::nullopt;
  return type;
}

// Last component of a symbolic link's target, or "" when it is no link.
std::string LinkTargetName(const std::string& link) {
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return std::string();
  const std::string text(target, static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The 8250 driver registers a fixed number of ttyS slots whether or not a
// UART is fitted; the empty ones hang off its own placeholder device.
bool IsPlaceholderUart(const std::string& entry) {
  return LinkTargetName(entry + "/device/driver") == "serial8250" ||
         LinkTargetName(entry + "/device") == "serial8250";
}

bool IsSerialPort(const std::string& entry, const std::string& name) {
  // A bound RFCOMM port has no parent device until its Bluetooth link is up,
  // yet opening it makes that link.
  if (StartsWith(name, "rfcomm")) return true;
  // Virtual consoles, pseudo-terminals and the console alias have no device.
  if (!Exists(entry + "/device")) return false;
  const std::optional<long> type = PortType(entry);
  if (type) return *type != 0;
  return !IsPlaceholderUart(entry);
}

// Compares two digit runs by value: fewer significant digits is smaller.
int CompareDigitRuns(const std::string& a, size_t a_begin, size_t a_end, const std::string& b,
                     size_t b_begin, size_t b_end) {
  while (a_begin < a_end - 1 && a[a_begin] == '0') ++a_begin;
  while (b_begin < b_end - 1 && b[b_begin] == '0') ++b_begin;
  if (a_end - a_begin != b_end - b_begin) return a_end - a_begin < b_end - b_begin ? -1 : 1;
  const int order = a.compare(a_begin, a_end - a_begin, b, b_begin, b_end - b_begin);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

size_t DigitRunEnd(const std::string& text, size_t begin) {
  while (begin < text.size() && std::isdigit(static_cast<unsigned char>(text[begin]))) ++begin;
  return begin;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool a_digit = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool b_digit = std::isdigit(static_cast<unsigned char>(b[j]));
    if (a_digit && b_digit) {
      const size_t a_end = DigitRunEnd(a, i);
      const size_t b_end = DigitRunEnd(b, j);
      const int order = CompareDigitRuns(a, i, a_end, b, j, b_end);
      if (order != 0) return order < 0;
      i = a_end;
      j = b_end;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;  // Equal by value ("ttyS01" and "ttyS1"): keep a strict order.
}

std::vector<std::string> ListSerialPorts(const std::string& sys_class_tty) {
  std::vector<std::string> ports;
  DIR* folder = opendir(sys_class_tty.c_str());
  if (folder == nullptr) return ports;
  while (const dirent* item = readdir(folder)) {
    const std::string name = item->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (IsSerialPort(sys_class_tty + "/" + name, name)) ports.push_back(name);
  }
  closedir(folder);
  std::sort(ports.begin(), ports.end(), NaturalLess);
  return ports;
}

}  // namespace platform
