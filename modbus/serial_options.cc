/*
 * Sets how a serial line turns around between sending and receiving, and finds out how long its
 * converter holds received bytes. Direction control goes through the Modbus context, and an option
 * the port refuses is a failure. Latency is only reported: CheckLatency records what the driver
 * and sysfs say, and LatencyAdvice turns that record into text.
 */
#include "modbus/serial_options.h"

#include <linux/serial.h>
#include <modbus.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace modbus {

namespace {

// The name under /sys/class/tty of the device |port_path| is or leads to.
std::string TtyName(const std::string& port_path) {
  // Follows links, so a by-id link leading to /dev/ttyUSB0 gives ttyUSB0. When the path cannot be
  // resolved, its own last part is used; the error_code overload keeps that case from throwing.
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(port_path, error);
  return (error ? std::filesystem::path(port_path) : real).filename().string();
}

// A whole number read from the sysfs attribute |path|; -1 when absent.
int ReadAttributeInt(const std::filesystem::path& path) {
  std::ifstream in(path);
  int value = -1;
  // The explicit -1 is needed because extracting from text that is no number sets value to 0,
  // which would pass for a real reading.
  if (!(in >> value)) return -1;
  return value;
}

}  // namespace

Outcome ApplyDirectionControl(modbus_t* context, const SerialLineOptions& options,
                              const std::string& port) {
  if (options.rs485_mode && modbus_rtu_set_serial_mode(context, MODBUS_RTU_RS485) != 0) {
    return Outcome::Failure(query::kConnectionFailure,
                            port +
                                " does not support RS-485 mode: a USB converter switches "
                                "direction by itself; leave the option off");
  }
  if (options.rts_direction) {
    // The library toggles RTS without checking that the line has one.
    int lines = 0;
    // Only the success of this call counts; the line states it returns are not used. If it fails
    // after RS-485 mode was switched on above, that mode stays on until ReleaseDirectionControl.
    if (ioctl(modbus_get_socket(context), TIOCMGET, &lines) != 0) {
      return Outcome::Failure(query::kConnectionFailure,
                              port +
                                  " has no RTS line to switch direction with; leave the "
                                  "option off");
    }
    modbus_rtu_set_rts(context, MODBUS_RTU_RTS_UP);
  }
  return Outcome::Success();
}

void ReleaseDirectionControl(modbus_t* context, const SerialLineOptions& options) {
  // A null context is accepted, and a port whose RS-485 option is off is left as it was.
  if (context && options.rs485_mode) modbus_rtu_set_serial_mode(context, MODBUS_RTU_RS232);
}

bool SetLowLatency(int fd) {
  serial_struct serial{};
  // TIOCSSERIAL writes the whole structure, so the current settings are read first and only the
  // one flag is added.
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
  if (serial.flags & ASYNC_LOW_LATENCY) return true;
  serial.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

int ReadLatencyTimerMs(const std::string& port_path, const std::string& sys_class_tty) {
  const std::filesystem::path device =
      std::filesystem::path(sys_class_tty) / TtyName(port_path) / "device";
  // FTDI-type drivers put it on the usb-serial port; some on its parent.
  int ms = ReadAttributeInt(device / "latency_timer");
  // The system resolves ".." after following the device link, so this looks in the parent of the
  // port's own directory, not in the tty's.
  if (ms < 0) ms = ReadAttributeInt(device / ".." / "latency_timer");
  return ms;
}

LatencyReport CheckLatency(int fd, const std::string& port_path, const std::string& sys_class_tty) {
  LatencyReport report;
  // The flag is set before the timer is read, so the report shows any change the driver makes to
  // the timer in response.
  report.low_latency = SetLowLatency(fd);
  report.device_name = TtyName(port_path);
  report.latency_timer_ms = ReadLatencyTimerMs(port_path, sys_class_tty);
  return report;
}

std::string LatencyAdvice(const LatencyReport& report) {
  // A missing timer (-1) also ends here. A timer of 4 ms gives no advice, one of 5 ms does.
  if (report.latency_timer_ms <= kHighLatencyTimerMs) return "";
  return "The converter " + report.device_name + " holds received bytes for " +
         std::to_string(report.latency_timer_ms) + " ms; lower it with: echo 1 | sudo tee " +
         "/sys/bus/usb-serial/devices/" + report.device_name + "/latency_timer";
}

}  // namespace modbus
