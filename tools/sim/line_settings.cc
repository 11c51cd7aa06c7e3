/*
 * Converts termios speed constants to plain baud numbers and reads a LineSettings out of a
 * termios. One table serves both the speed lookup and the check for supported rates, so a rate
 * added there is accepted by both.
 */
#include "tools/sim/line_settings.h"

#include <termios.h>

namespace sim {

namespace {

struct SpeedEntry {
  speed_t speed;
  int baud;
};

// Speed constants need not equal the rate they name, hence the explicit pairs.
constexpr SpeedEntry kSpeeds[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
};

}  // namespace

int BaudFromSpeed(unsigned speed) {
  for (const SpeedEntry& entry : kSpeeds)
    if (entry.speed == speed) return entry.baud;
  return 0;
}

bool IsSupportedBaud(int baud) {
  for (const SpeedEntry& entry : kSpeeds)
    if (entry.baud == baud) return true;
  return false;
}

LineSettings LineFromTermios(const struct termios& tio) {
  LineSettings line;
  line.baud = BaudFromSpeed(cfgetospeed(&tio));
  bool checked = (tio.c_iflag & INPCK) || (tio.c_cflag & PARENB);
  line.parity = !checked ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
  line.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

std::string DescribeLine(const LineSettings& line) {
  return std::to_string(line.baud) + " " + line.parity + " " + std::to_string(line.stop_bits);
}

// At 9600 baud this is 11 / 9600, about 1.15 ms; a baud of 0 (unknown speed) gives no delay
// instead of a division by zero.
double CharacterSeconds(int baud) { return baud > 0 ? 11.0 / baud : 0.0; }

}  // namespace sim
