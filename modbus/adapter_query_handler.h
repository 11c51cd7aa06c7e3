// AdapterQueryHandler: serial adapters as the pages see them.
//   WatchSerialPorts {"generation":N}: answers the port list with the
//     changes after generation N at once when there are any, otherwise when
//     the next adapter is plugged or pulled (pages ask again after each
//     answer). Pulling the adapter of the open connection closes it at once.
//   AdapterLatency: the open serial line's low-latency flag and converter
//     latency timer, with advice when the timer is high.
// Thread rule: UI thread only; port events arrive there too. The session is
// only asked what it has published (DeviceSession's SNAPSHOT_SAFE methods):
// nothing here waits for a request in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/message_router.h"
#include "modbus/device_session.h"
#include "platform/port_watch.h"

namespace modbus {

// One change to the port list as the pages get it.
struct PortListChange {
  int64_t generation = 0;
  platform::PortEvent event;
  bool open_line = false;  // the open connection's adapter was pulled
};

class AdapterQueryHandler : public engine::QueryHandler {
 public:
  using PortLister = std::function<std::vector<platform::SerialPortInfo>()>;

  // Watches udev for |session|'s adapters; |session| outlives the handler.
  explicit AdapterQueryHandler(std::shared_ptr<DeviceSession> session);
  // Without a watch of its own: |list_ports| gives the list and port
  // events come through OnPortEvent (tests).
  AdapterQueryHandler(std::shared_ptr<DeviceSession> session, PortLister list_ports);
  ~AdapterQueryHandler() override;

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;
  // A page that goes away withdraws its waiting WatchSerialPorts.
  void OnQueryCanceled(std::shared_ptr<engine::Browser> browser,
                       std::shared_ptr<engine::Frame> frame, int64_t query_id) override;

  // A port was plugged or pulled.
  void OnPortEvent(const platform::PortEvent& event);

 private:
  void Watch(int64_t query_id, const std::string& argument, engine::QueryCallbackPtr callback);
  // The list and the changes after |seen|.
  std::string PortsJson(int64_t seen) const;
  // True when |port| is the device of the open serial connection.
  bool IsOpenLine(const platform::SerialPortInfo& port);

  std::shared_ptr<DeviceSession> session_;
  std::unique_ptr<platform::PortWatch> watch_;
  PortLister list_ports_;
  int64_t generation_ = 0;
  std::deque<PortListChange> recent_;  // the newest changes, oldest first
  struct Waiting {
    int64_t query_id;
    engine::QueryCallbackPtr callback;
  };
  std::vector<Waiting> waiting_;
};

// The JSON answer of AdapterLatency for |report|.
std::string LatencyJson(const LatencyReport& report);

}  // namespace modbus
