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
  w.Key("seq"); w.Uint(r.sequence);
  w.Key("time"); w.Int(r.time_ms);
  w.Key("line"); w.String(r.line ? *r.line : "");
  w.Key("slave"); w.Uint(r.slave);
  w.Key("function"); w.Uint(r.function);
  w.Key("address"); w.Uint(r.address);
  w.Key("count"); w.Uint(r.count);
  w.Key("request"); w.String(HexBytes(r.request));
  w.Key("reply");
  if (r.reply_known) {
    w.String(HexBytes(r.reply));
  } else {
    w.Null();
  }
  w.Key("us"); w.Uint(r.round_trip_us);
  w.Key("outcome"); w.String(OutcomeName(r.outcome));
  if (r.outcome == TrafficOutcome::kException) {
    w.Key("exception"); w.Uint(r.exception_code);
    w.Key("exceptionName"); w.String(ExceptionName(r.exception_code));
  }
  if (r.outcome == TrafficOutcome::kPortError) {
    // The English description, whatever the locale: the page adds its own words.
    const char* text = strerrordesc_np(r.error_number);
    w.Key("error"); w.String(text ? text : "error " + std::to_string(r.error_number));
  }
  w.EndObject();
}

void WriteFigures(JsonWriter& w, const TrafficFigures& f) {
  w.StartObject();
  w.Key("requests"); w.Uint(f.requests);
  w.Key("failures"); w.Uint(f.failures());
  w.Key("errorRate"); w.Double(f.requests ? static_cast<double>(f.failures()) / f.requests : 0.0);
  for (int i = 0; i < kTrafficOutcomeCount; ++i) {
    w.Key(OutcomeName(static_cast<TrafficOutcome>(i)));
    w.Uint(f.outcomes[i]);
  }
  const RoundTrips& r = f.round_trips;
  w.Key("answered"); w.Uint(r.answered);
  w.Key("minUs"); w.Uint(r.min_us);
  w.Key("medianUs"); w.Uint(r.median_us);
  w.Key("p95Us"); w.Uint(r.p95_us);
  w.Key("maxUs"); w.Uint(r.max_us);
  w.EndObject();
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    rapidjson::StringStream in(text.c_str() + i);
    rapidjson::StringBuffer one;
    if (text[i] != '\0' && rapidjson::UTF8<>::Validate(in, one)) {
      out.append(one.GetString(), one.GetSize());
      i += in.Tell();
    } else {
      out += "\xEF\xBF\xBD";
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
  w.Key("first"); w.Uint(slice.first);
  w.Key("next"); w.Uint(slice.next);
  w.Key("paused"); w.Bool(paused);
  w.Key("capacity"); w.Uint(capacity);
  w.Key("records");
  w.StartArray();
  for (const TrafficRecord& record : slice.records) WriteRecord(w, record);
  w.EndArray();
  w.EndObject();
  return w.Take();
}

std::string TrafficStatisticsJson(const TrafficStatistics& statistics) {
  JsonWriter w;
  w.StartObject();
  w.Key("session"); WriteFigures(w, statistics.session);
  w.Key("lastMinute"); WriteFigures(w, statistics.last_minute);
  w.Key("devices");
  w.StartArray();
  for (const auto& [slave, figures] : statistics.device_session) {
    w.StartObject();
    w.Key("slave"); w.Int(slave);
    w.Key("session"); WriteFigures(w, figures);
    w.Key("lastMinute");
    auto minute = statistics.device_last_minute.find(slave);
    WriteFigures(w, minute == statistics.device_last_minute.end() ? TrafficFigures{}
                                                                   : minute->second);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace modbus
