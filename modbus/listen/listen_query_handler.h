// The Listen page's commands: listening to a line another master drives,
// and saving what was heard (or the program's own Bus log) as a capture.
//   ListenLineStart:{"port","baud"?,"parity"?,"stopBits"?}  no baud: found from the traffic
//   ListenLineStop                                          ""
//   ListenLineStatus:{"after":N}   state, settings, evidence (and evidenceFrames), per-slave
//                                  counts, exchanges above N
//   ListenLineSave                 {"path"} of the pcapng file written into Documents
//   ListenLineSaveBusLog           {"path"} of the program's own RTU log as pcapng
//   ListenLineOpenCapture:{"path"} stops listening and shows what a capture file holds
// Nothing here writes to the listened port (listen_port.h).
#pragma once

#include <memory>
#include <string>

#include "engine/message_router.h"
#include "modbus/listen/listen_session.h"
#include "modbus/traffic_log.h"

namespace modbus::listen {

class ListenQueryHandler : public engine::QueryHandler {
 public:
  // |documents_path| makes a file name into its path in Documents.
  ListenQueryHandler(std::shared_ptr<TrafficLog> log,
                     std::function<std::string(const std::string&)> documents_path);
  ~ListenQueryHandler() override;

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;
  // The command without the frame check, for tests.
  bool Run(const std::string& request, engine::QueryCallback& callback);

 private:
  void Start(const std::string& argument, engine::QueryCallback& callback);
  void Status(const std::string& argument, engine::QueryCallback& callback);
  void Save(bool own_log, engine::QueryCallback& callback);
  void OpenCapture(const std::string& argument, engine::QueryCallback& callback);

  std::shared_ptr<TrafficLog> log_;
  std::function<std::string(const std::string&)> documents_path_;
  ListenSession session_;
};

}  // namespace modbus::listen
