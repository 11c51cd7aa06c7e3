/*
 * Turns the Listen page's text commands into calls on one ListenSession and answers each through
 * the query's callback, with JSON where there is something to tell. OnQuery lets only the web
 * app's own frames in; Run splits off the argument, matches the command name and calls the method
 * for it. Those methods check their arguments before they touch the session, and a refusal names
 * the member at fault. Each command is answered before Run returns, so the callback is needed no
 * longer than that.
 */
#include "modbus/listen/listen_query_handler.h"

#include <array>
#include <ctime>
#include <string_view>

#include "modbus/line_settings.h"
#include "modbus/serial_line.h"
#include "query/failure_code.h"
#include "query/json_argument.h"
#include "query/json_writer.h"
#include "query/query_rule.h"

namespace modbus::listen {

namespace {

// The values are positions in kCommandNames, which Run switches on: a command added or moved here
// must be added or moved there too.
enum Command { kStart, kStop, kStatus, kSaveBusLog, kSave, kOpen };
// A longer name before any name it begins with.
constexpr std::array<std::string_view, 6> kCommandNames = {
    "ListenLineStart",      "ListenLineStop", "ListenLineStatus",
    "ListenLineSaveBusLog", "ListenLineSave", "ListenLineOpenCapture"};
constexpr size_t kMostExchanges = 500;

// These words are what the page reads as "state". A value that no case names reads as idle.
const char* StateName(ListenState state) {
  switch (state) {
    case ListenState::kIdle:
      return "idle";
    case ListenState::kOpening:
      return "opening";
    case ListenState::kDetecting:
      return "detecting";
    case ListenState::kListening:
      return "listening";
    case ListenState::kFailed:
      return "failed";
    case ListenState::kCapture:
      return "capture";
  }
  return "idle";
}

// Two digits per byte with single spaces between: 0xC9 has the halves 12 and 9 and gives "C9". No
// bytes give an empty string, which is how an exchange without a reply shows.
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The map is ordered, so the slaves come out by rising address.
void WriteSlaves(const std::map<int, SlaveTally>& slaves, query::JsonWriter& w) {
  w.StartArray();
  for (const auto& [address, tally] : slaves) {
    w.StartObject();
    w.Member("address", address);
    w.Member("requests", static_cast<int64_t>(tally.requests));
    w.Member("replies", static_cast<int64_t>(tally.replies));
    w.Member("exceptions", static_cast<int64_t>(tally.exceptions));
    w.Member("crcErrors", static_cast<int64_t>(tally.crc_errors));
    w.Member("missing", static_cast<int64_t>(tally.missing));
    w.Member("late", static_cast<int64_t>(tally.late));
    w.Member("collisions", static_cast<int64_t>(tally.collisions));
    // Whole milliseconds, rounded down: 1999 us shows as 1, and anything under 1000 us as 0.
    w.Member("slowestMs", tally.slowest_reply_us / 1000);
    w.EndObject();
  }
  w.EndArray();
}

void WriteExchanges(const std::vector<HeardExchange>& exchanges, query::JsonWriter& w) {
  w.StartArray();
  for (const HeardExchange& heard : exchanges) {
    const Exchange& exchange = heard.exchange;
    w.StartObject();
    w.Member("seq", static_cast<int64_t>(heard.sequence));
    w.Member("time", heard.time_ms);
    w.Member("request", Hex(exchange.request));
    w.Member("reply", Hex(exchange.reply));
    w.Key("late");
    w.Bool(exchange.late);
    w.Member("exception", exchange.exception_code);
    w.EndObject();
  }
  w.EndArray();
}

// The stamp is local time and takes 15 characters, well within the buffer. localtime_r fills the
// caller's own tm, where localtime would share one between threads.
std::string CaptureFileName(const char* what) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(what) + "-" + stamp + ".pcapng";
}

}  // namespace

ListenQueryHandler::ListenQueryHandler(
    std::shared_ptr<TrafficLog> log, std::function<std::string(const std::string&)> documents_path)
    : log_(std::move(log)), documents_path_(std::move(documents_path)) {}

// Stops listening while all the members still exist.
ListenQueryHandler::~ListenQueryHandler() { session_.Stop(); }

bool ListenQueryHandler::OnQuery(std::shared_ptr<engine::Browser>,
                                 std::shared_ptr<engine::Frame> frame, int64_t,
                                 const std::string& request, bool,
                                 engine::QueryCallbackPtr callback) {
  // False means the query was not taken: the callback has not been called, and nothing was
  // started.
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  return Run(request, *callback);
}

// Returns true once a command was recognized, even if it then failed; the failure goes to the
// callback. A request that matches no name leaves the switch and returns false with no answer
// given.
bool ListenQueryHandler::Run(const std::string& request, engine::QueryCallback& callback) {
  const std::string argument = query::QueryArgument(request);
  switch (query::MatchCommand(request, kCommandNames)) {
    case kStart:
      Start(argument, callback);
      return true;
    case kStop:
      session_.Stop();
      callback.Success("");
      return true;
    case kStatus:
      Status(argument, callback);
      return true;
    case kSaveBusLog:
      Save(true, callback);
      return true;
    case kSave:
      Save(false, callback);
      return true;
    case kOpen:
      OpenCapture(argument, callback);
      return true;
  }
  return false;
}

// Starts a session with fixed settings, or with none, in which case they are found from the
// traffic.
void ListenQueryHandler::Start(const std::string& argument, engine::QueryCallback& callback) {
  rapidjson::Document document;
  std::string error;
  // Returns nothing, so "return invalid(...)" both answers the query and leaves Start.
  auto invalid = [&](const std::string& why) {
    callback.Failure(query::kInvalidArgument, "Invalid ListenLineStart argument: " + why);
  };
  if (!query::ParseArgumentObject(argument, &document, &error)) return invalid(error);
  auto port = document.FindMember("port");
  if (port == document.MemberEnd() || !port->value.IsString() || port->value.GetStringLength() == 0)
    return invalid("member \"port\" must name a serial port");
  std::optional<ReceiverSettings> settings;
  auto baud = document.FindMember("baud");
  // A missing baud and a baud of 0 mean the same: settings stays empty. "parity" and "stopBits"
  // are then not looked at, so even bad values in them pass.
  if (baud != document.MemberEnd() && !(baud->value.IsInt() && baud->value.GetInt() == 0)) {
    ReceiverSettings given;
    if (!baud->value.IsInt()) return invalid("member \"baud\" must be a whole number");
    given.baud_rate = baud->value.GetInt();
    auto parity = document.FindMember("parity");
    if (parity != document.MemberEnd()) {
      // A parity that is not a string becomes "" and is refused by the next test, so text[0] below
      // is read only from "N", "E" or "O". The view points into the document, which outlives it.
      std::string_view text = parity->value.IsString() ? parity->value.GetString() : "";
      if (text != "N" && text != "E" && text != "O")
        return invalid("member \"parity\" must be \"N\", \"E\" or \"O\"");
      given.parity = text[0];
    }
    auto stop_bits = document.FindMember("stopBits");
    if (stop_bits != document.MemberEnd()) {
      if (!stop_bits->value.IsInt() ||
          (stop_bits->value.GetInt() != 1 && stop_bits->value.GetInt() != 2))
        return invalid("member \"stopBits\" must be 1 or 2");
      given.stop_bits = stop_bits->value.GetInt();
    }
    if (given.CharUs() <= 0 || !IsSupportedBaudRate(given.baud_rate))
      return invalid("no such speed: " + std::to_string(given.baud_rate));
    settings = given;
  }
  // Success says only that the session began. A port that cannot be opened shows later, as state
  // "failed" with a message in the status.
  Outcome started = session_.Start(SerialDevicePath(port->value.GetString()), settings);
  if (!started) return callback.Failure(started.code, started.text);
  callback.Success("");
}

void ListenQueryHandler::OpenCapture(const std::string& argument, engine::QueryCallback& callback) {
  rapidjson::Document document;
  std::string error;
  if (!query::ParseArgumentObject(argument, &document, &error))
    return callback.Failure(query::kInvalidArgument,
                            "Invalid ListenLineOpenCapture argument: " + error);
  auto path = document.FindMember("path");
  if (path == document.MemberEnd() || !path->value.IsString() ||
      path->value.GetStringLength() == 0) {
    return callback.Failure(
        query::kInvalidArgument,
        "Invalid ListenLineOpenCapture argument: member \"path\" must name a file");
  }
  // The session's own code and text go back unchanged, so the page learns which file could not be
  // read.
  Outcome opened = session_.OpenCapture(path->value.GetString());
  if (!opened) return callback.Failure(opened.code, opened.text);
  callback.Success("");
}

void ListenQueryHandler::Status(const std::string& argument, engine::QueryCallback& callback) {
  int64_t after = 0;
  rapidjson::Document document;
  // Unlike the other commands, a missing or unreadable argument is no error here: after stays 0,
  // and the status is given from the start.
  if (!argument.empty() && query::ParseArgumentObject(argument, &document, nullptr)) {
    auto member = document.FindMember("after");
    if (member != document.MemberEnd() && member->value.IsInt64()) after = member->value.GetInt64();
  }
  // A negative number is raised to 0 before the cast, as -1 would become 18446744073709551615,
  // above any sequence number in use.
  ListenSnapshot snapshot =
      session_.Snapshot(static_cast<uint64_t>(std::max<int64_t>(after, 0)), kMostExchanges);
  query::JsonWriter w;
  w.StartObject();
  w.Member("state", StateName(snapshot.state));
  w.Member("port", snapshot.port);
  w.Member("settings", snapshot.settings);
  w.Member("evidence", snapshot.evidence);
  w.Member("evidenceFrames", static_cast<int64_t>(snapshot.evidence_frames));
  w.Member("message", snapshot.message);
  w.Member("validFrames", static_cast<int64_t>(snapshot.valid_frames));
  w.Member("junkBytes", static_cast<int64_t>(snapshot.junk_bytes));
  w.Member("next", static_cast<int64_t>(snapshot.next_sequence));
  w.Key("slaves");
  WriteSlaves(snapshot.slaves, w);
  w.Key("exchanges");
  WriteExchanges(snapshot.exchanges, w);
  w.EndObject();
  callback.Success(w.Take());
}

// Picks the file's path first, then writes either the program's own Bus log or what the session
// heard. The path goes back in the answer because the name, with its time stamp, is made here.
void ListenQueryHandler::Save(bool own_log, engine::QueryCallback& callback) {
  std::string path = documents_path_(CaptureFileName(own_log ? "bus-log" : "listen"));
  if (path.empty())
    return callback.Failure(query::kHandlerState, "No Documents folder to save the capture in");
  Outcome saved;
  if (own_log) {
    // Asks for as many records as the log can hold, from the beginning.
    TrafficLog::Slice slice = log_->Since(0, log_->capacity());
    std::vector<CapturedFrame> frames = FramesOfLog(slice.records);
    // Checked before WriteCapture, so a log without RTU exchanges leaves no file behind. The
    // session makes its own such check in Save.
    if (frames.empty()) {
      return callback.Failure(query::kHandlerState, "The Bus log holds no RTU exchange to save");
    }
    saved = WriteCapture(path, "", frames);
  } else {
    saved = session_.Save(path);
  }
  if (!saved) return callback.Failure(saved.code, saved.text);
  query::JsonWriter w;
  w.StartObject();
  w.Member("path", path);
  w.EndObject();
  callback.Success(w.Take());
}

}  // namespace modbus::listen
