/*
 * Writes communication-log records and statistics as JSON; each of the two Json functions builds
 * one whole document and returns its text. WriteRecord and WriteFigures write one complete object
 * apiece, so the caller must already have written its key or opened the array it belongs to.
 * ValidUtf8 and HexBytes turn raw bytes into text that JSON can carry.
 */
#include "modbus/traffic_json.h"

#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>

#include <cstring>

#include "query/json_writer.h"

namespace modbus {
namespace {

using query::JsonWriter;

void WriteRecord(JsonWriter& w, const TrafficRecord& r) {
  w.StartObject();
  w.Member("seq", r.sequence);
  w.Member("time", r.time_ms);
  w.Member("line", r.line ? *r.line : "");
  w.Member("slave", r.slave);
  w.Member("function", r.function);
  w.Member("address", r.address);
  w.Member("count", r.count);
  w.Member("request", HexBytes(r.request));
  w.Key("reply");
  // Null says the reply is not known; a known reply without bytes is an empty string instead.
  if (r.reply_known) {
    w.String(HexBytes(r.reply));
  } else {
    w.Null();
  }
  w.Member("us", r.round_trip_us);
  w.Member("outcome", OutcomeName(r.outcome));
  if (r.outcome == TrafficOutcome::kException) {
    w.Member("exception", r.exception_code);
    w.Member("exceptionName", ExceptionName(r.exception_code));
  }
  if (r.probe) {
    w.Key("probe");
    w.Bool(true);
  }
  // Written only when true, like "probe", so a reader must take a missing member as false.
  if (ExpectedOfProbing(r)) {
    w.Key("expected");
    w.Bool(true);
  }
  if (r.outcome == TrafficOutcome::kPortError) {
    // The English description, whatever the locale: the page adds its own words.
    const char* text = strerrordesc_np(r.error_number);
    // strerrordesc_np returns null for a number it does not know; the number itself then stands
    // in.
    w.Member("error", text ? text : "error " + std::to_string(r.error_number));
  }
  w.EndObject();
}

void WriteFigures(JsonWriter& w, const TrafficFigures& f) {
  w.StartObject();
  w.Member("requests", f.requests);
  w.Member("failures", f.failures());
  w.Member("expected", f.expected);
  w.Key("errorRate");
  // Without requests the rate is 0.0, since 0/0 would be NaN, which JSON cannot express. 3
  // failures in 200 requests give 0.015.
  w.Double(f.requests ? static_cast<double>(f.failures()) / f.requests : 0.0);
  // The keys come from OutcomeName, so a new outcome needs its name there too, or its key here is
  // empty.
  for (int i = 0; i < kTrafficOutcomeCount; ++i) {
    w.Member(OutcomeName(static_cast<TrafficOutcome>(i)), f.outcomes[i]);
  }
  const RoundTrips& r = f.round_trips;
  w.Member("answered", r.answered);
  w.Member("minUs", r.min_us);
  w.Member("medianUs", r.median_us);
  w.Member("p95Us", r.p95_us);
  w.Member("maxUs", r.max_us);
  w.EndObject();
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    rapidjson::StringStream in(text.c_str() + i);
    rapidjson::StringBuffer one;
    // NUL is tested first because Validate would accept it as plain ASCII. A sequence cut off by
    // the end of the text meets the string's closing NUL, which is no continuation byte, so it
    // fails without reading further.
    if (text[i] != '\0' && rapidjson::UTF8<>::Validate(in, one)) {
      out.append(one.GetString(), one.GetSize());
      // Tell gives the bytes consumed since this start, which is the length of the one character
      // checked.
      i += in.Tell();
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so good text after a broken sequence survives: C3 followed by
      // "A" becomes U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

std::string HexBytes(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t byte : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::string TrafficSliceJson(const TrafficLog::Slice& slice, bool paused, size_t capacity) {
  JsonWriter w;
  w.StartObject();
  // Both bounds come from the log, not from the records sent, so they are there even when the
  // array is empty.
  w.Member("first", slice.first);
  w.Member("next", slice.next);
  w.Key("paused");
  w.Bool(paused);
  w.Member("capacity", capacity);
  w.Key("records");
  w.StartArray();
  for (const TrafficRecord& record : slice.records) WriteRecord(w, record);
  w.EndArray();
  w.EndObject();
  return w.Take();
}

std::string TrafficStatisticsJson(const TrafficStatistics& statistics, const LineReport* line) {
  JsonWriter w;
  w.StartObject();
  w.Key("session");
  WriteFigures(w, statistics.session);
  w.Key("lastMinute");
  WriteFigures(w, statistics.last_minute);
  w.Key("devices");
  w.StartArray();
  for (const auto& [slave, figures] : statistics.device_session) {
    w.StartObject();
    w.Member("slave", slave);
    w.Key("session");
    WriteFigures(w, figures);
    w.Key("lastMinute");
    auto minute = statistics.device_last_minute.find(slave);
    // A device with no traffic in the last minute has no entry there; it gets zero figures so that
    // its object keeps both members.
    WriteFigures(w,
                 minute == statistics.device_last_minute.end() ? TrafficFigures{} : minute->second);
    w.EndObject();
  }
  w.EndArray();
  // Without a report the "line" member is left out altogether.
  if (line) {
    w.Key("line");
    w.StartObject();
    w.Key("untrustworthy");
    w.Bool(line->untrustworthy);
    w.Key("echo");
    w.Bool(line->echo);
    w.Key("duplicates");
    w.Bool(line->duplicates);
    w.Key("noise");
    w.Bool(line->noise);
    w.Member("lateSlave", line->late_slave);
    w.Member("lateMs", line->late_ms);
    w.Member("misbehaviours", line->misbehaviours);
    w.Key("lateAndCopied");
    w.Bool(line->late_and_copied);
    w.Member("neededTimeoutMs", line->needed_timeout_ms);
    w.EndObject();
  }
  w.EndObject();
  return w.Take();
}

}  // namespace modbus
