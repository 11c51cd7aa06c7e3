// DeviceSession's report of the serial line's latency, kept apart from the
// request path.
#include "modbus/device_session.h"

namespace modbus {

LatencyReport DeviceSession::SerialLatency() {
  Lock lock(*this);
  return latency_;
}

}  // namespace modbus
