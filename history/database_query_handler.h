// DatabaseQueryHandler: the web application's SQL commands on the
// connection-history database (ExecuteSelectQuery, ExecuteInsertQuery,
// ExecuteQuery). Runs on the UI thread and answers before returning.
#pragma once

#include <memory>
#include <string>

#include "engine/message_router.h"
#include "history/connection_database.h"

namespace history {

// Opens (or creates) AppDataFolder()/webapp/database.sqlite. Null, after a
// message on standard error, when the per-user folder is unknown or the file
// can neither be opened nor made.
std::shared_ptr<ConnectionDatabase> OpenUserConnectionDatabase();

class DatabaseQueryHandler : public engine::QueryHandler {
 public:
  // Opens (or creates) the database at |path| for a handler of its own.
  // Null when it cannot be opened.
  static std::unique_ptr<DatabaseQueryHandler> CreateForPath(const std::string& path);

  // Runs the commands on |database|, which others (SaveConnectionInfo) may
  // share.
  explicit DatabaseQueryHandler(std::shared_ptr<ConnectionDatabase> database);
  ~DatabaseQueryHandler() override;

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

 private:
  void ExecuteSelectQuery(const std::string& argument, engine::QueryCallback& callback);
  void ExecuteInsertQuery(const std::string& argument, engine::QueryCallback& callback);
  void ExecuteQuery(const std::string& argument, engine::QueryCallback& callback);

  std::shared_ptr<ConnectionDatabase> database_;
};

}  // namespace history
