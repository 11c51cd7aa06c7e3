// Serial adapters coming and going: udev's tty devices through GUdev, so the
// port list follows a plugged or pulled adapter at once instead of being
// polled. Each port carries its stable /dev/serial/by-id name and the maker
// and product udev knows for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GUdevClient GUdevClient;
typedef struct _GUdevDevice GUdevDevice;

namespace platform {

struct SerialPortInfo {
  std::string name;     // e.g. "ttyUSB0"
  std::string path;     // e.g. "/dev/ttyUSB0"
  std::string link;     // its /dev/serial/by-id link; empty when it has none
  std::string maker;    // e.g. "FTDI"; empty when unknown
  std::string product;  // e.g. "FT232R USB UART"; empty when unknown
  bool operator==(const SerialPortInfo&) const = default;
};

enum class PortChange { kAdded, kRemoved };

struct PortEvent {
  PortChange change;
  SerialPortInfo port;
};

// Watches udev's "tty" subsystem. Thread rule: create, use and destroy it on
// one thread; events arrive on that thread's default main context (the
// GTK main thread in the program), so it must run a main loop.
class PortWatch {
 public:
  using Observer = std::function<void(const PortEvent&)>;

  // Starts watching; |observer| is told of every serial port added or
  // removed from now on.
  explicit PortWatch(Observer observer);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // The serial ports present now, in natural order of their names.
  std::vector<SerialPortInfo> Ports() const;

 private:
  static void OnUevent(GUdevClient* client, const char* action, GUdevDevice* device, void* self);

  Observer observer_;
  GUdevClient* client_ = nullptr;
  // What was known of each port when it was added: a removal event no
  // longer carries the by-id link.
  std::vector<SerialPortInfo> known_;
};

}  // namespace platform
