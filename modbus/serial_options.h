// Direction control and latency of a serial line. Built-in RS-485 ports of
// industrial PCs (and some converters) only turn the two-wire line around
// when the kernel's RS-485 mode or RTS toggling does it for them; USB
// converters switch by themselves but hold received bytes for their latency
// timer (16 ms by default on FTDI-type chips), which slows every request.
#pragma once

#include <string>

#include "modbus/outcome.h"

typedef struct _modbus modbus_t;

namespace modbus {

// Per-connection choices, carried in the connect arguments and stored with
// the connection.
struct SerialLineOptions {
  bool rs485_mode = false;     // kernel RS-485 mode (TIOCSRS485)
  bool rts_direction = false;  // RTS raised while sending
  bool operator==(const SerialLineOptions&) const = default;
};

// What opening a serial line found out about its latency.
struct LatencyReport {
  bool low_latency = false;   // the driver took the low-latency flag
  int latency_timer_ms = -1;  // the converter's latency timer; -1 when it has none
  std::string device_name;    // e.g. "ttyUSB0", the name under /sys/class/tty
};

// A converter timer above this many milliseconds is worth lowering.
constexpr int kHighLatencyTimerMs = 4;

// Applies |options| to the connected RTU |context| for |port|. A failure
// (kConnectionFailure) says which option the port refuses.
Outcome ApplyDirectionControl(modbus_t* context, const SerialLineOptions& options,
                              const std::string& port);

// Turns the kernel's RS-485 mode off again before the line is closed: the
// setting outlives the descriptor and would surprise the port's next user.
void ReleaseDirectionControl(modbus_t* context, const SerialLineOptions& options);

// Sets ASYNC_LOW_LATENCY on the serial line |fd|. False when the driver
// refuses it (a pseudo-terminal has no serial driver at all); nothing else
// changes then.
bool SetLowLatency(int fd);

// The latency timer in milliseconds of the USB converter behind
// |port_path| (a device path or a link to one), read from sysfs under
// |sys_class_tty|; -1 when the port has none.
int ReadLatencyTimerMs(const std::string& port_path,
                       const std::string& sys_class_tty = "/sys/class/tty");

// Sets the low-latency flag on |fd| and reads the converter's timer.
LatencyReport CheckLatency(int fd, const std::string& port_path,
                           const std::string& sys_class_tty = "/sys/class/tty");

// What to tell the user about |report|: empty when nothing needs doing,
// otherwise one line naming the timer and the command that lowers it.
std::string LatencyAdvice(const LatencyReport& report);

}  // namespace modbus
