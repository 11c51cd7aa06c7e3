// DeviceSession: the program's one connection to a bus of soft starters
// (Modbus RTU on a serial line or Modbus TCP). Every operation takes the
// session's lock, so UI-thread commands and workers never interleave on the
// bus. Operations report failure through their result; nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/message_router.h"

typedef struct _modbus modbus_t;

namespace modbus {

struct ConnectionParameters {
  std::string port;     // serial device path, or the IPv4 address for TCP
  int baudRate = 0;     // serial baud rate, or the TCP port
  char parity = 0;      // 'N', 'E', 'O'; '@' marks TCP
  int dataBits = 0;     // 8 for serial, 0 for TCP
  int stopBits = 0;     // 1 or 2 for serial, 0 for TCP
  int minAddress = 0;
  int maxAddress = 0;
  int timeoutMs = 0;    // never below 40 (smaller values become 100)
};

struct FoundDevice {
  int address = 0;
  int deviceIDCode = 0;
};

// "MSW" (most significant word at the lowest register) maps to 1, every
// other text to 2.
int WordOrderFromText(const std::string& text);

// True for a dotted-quad IPv4 address text.
bool IsIPv4Address(const std::string& text);

// Serial device path of a port name: a name beginning with '/' is a path,
// anything else is a name under /dev.
std::string SerialDevicePath(const std::string& port_name);

class DeviceSession {
 public:
  DeviceSession();
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // |found| (optional) is updated as devices are found; |stop| ends a scan
  // early between two bus requests. On failure |error| (optional) gets a
  // user-facing reason such as a busy port or missing permission.
  bool ConnectRtu(const std::string& port, int baud, char parity, int data_bits, int stop_bits,
                  int first_address, int last_address, int timeout_ms,
                  std::atomic<int>* found = nullptr, std::stop_token stop = {},
                  std::string* error = nullptr);
  bool ConnectTcp(const std::string& address, int tcp_port, int timeout_ms,
                  std::atomic<int>* found = nullptr, std::stop_token stop = {},
                  std::string* error = nullptr);
  bool Reconnect(const ConnectionParameters& parameters, std::stop_token stop = {});
  bool ProbeRange(const std::string& port, int baud, char parity, int data_bits, int stop_bits,
                  int first_address, int last_address, std::stop_token stop = {});
  bool Close();
  bool IsConnected();

  // Reads return the number of registers read, -1 when not connected.
  int ReadUnsigned(int slave, int reg, int count, int word_order, bool not_counted,
                   uint32_t* value);
  int ReadSigned(int slave, int reg, int count, int word_order, bool not_counted, int32_t* value);
  int ReadFloat(int slave, int reg, int word_order, bool not_counted, float* value);
  int ReadBlock(int slave, int reg, int count, uint16_t* cells, bool counted);
  bool WriteValue(int slave, int reg, int value, int count, int word_order, int pause_ms);
  bool WriteFloat(int slave, int reg, float value, int word_order, int pause_ms);

  bool ChangeDeviceAddress(int old_address, int new_address);
  void NarrowAddressRange();
  std::string DevicesJson();
  void SetLostConnectionSubscriber(engine::QueryCallbackPtr subscriber);
  ConnectionParameters Parameters();
  int FoundDeviceCount();
  std::vector<FoundDevice> Devices();

 private:
  // Implementation detail owned by modbus/device_session.cc.
  std::recursive_mutex mutex_;
  modbus_t* context_ = nullptr;
  ConnectionParameters parameters_;
  int current_slave_ = -1;
  int failures_ = 0;
  static constexpr int kFailureThreshold = 10;
  engine::QueryCallbackPtr lost_connection_subscriber_;
  std::vector<FoundDevice> devices_;
};

}  // namespace modbus
