// DeviceSession over a Modbus TCP gateway: the connection the gateway
// dropped while the line was idle is opened again before the next request.
#include <modbus.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "modbus/device_session.h"
#include "modbus/traffic_recorder.h"

namespace modbus {

namespace {

// True when the peer of the connected socket |fd| has closed it: a read
// would give end of file or a reset. Reads nothing.
bool PeerClosed(int fd) {
  char byte;
  const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN);
}

}  // namespace

void DeviceSession::ReopenIfGatewayClosed() {
  AssertLocked();
  if (!context_ || !parameters_.line.IsTcp() || !PeerClosed(modbus_get_socket(context_))) return;
  modbus_close(context_);
  // When the gateway is gone for good, the request fails on the closed
  // context and counts toward the lost-connection threshold as usual.
  if (modbus_connect(context_) != 0) return;
  std::fprintf(stderr, "Modbus TCP: the gateway %s had closed the idle connection; reconnected\n",
               parameters_.line.Where().c_str());
  if (traffic_) traffic_->TcpReconnected();
}

Outcome DeviceSession::GatewayTargetAnswered() {
  Lock lock(*this);
  if (!gateway_target_silent_) return Outcome::Success();
  return Outcome::Failure(
      query::kConnectionFailure,
      "The gateway answered, but its target device did not answer (exception 0x0B): check the "
      "unit ids and the gateway's serial side");
}

}  // namespace modbus
