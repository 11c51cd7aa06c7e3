// The one writer of the host's JSON answers. RapidJSON's Writer places the
// separators and writes the integers, never through the C locale; every text
// goes through the one escaping function (json_string.h), which also
// replaces invalid UTF-8. So an answer always parses and is valid UTF-8,
// whatever the process locale and whatever bytes a device or a page sent.
#pragma once

#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace query {

// |value| with six decimals ("%f" in the C locale), '.' as separator.
std::string FormatFixed6(double value);

class JsonWriter {
 public:
  // kCompact writes {"a":1,"b":2}. kSpaced keeps the forms some answers
  // have always had: {"a": 1, "b": 2} for objects, [ 1, 2] for arrays.
  enum class Spacing { kCompact, kSpaced };

  JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void StartObject(Spacing spacing = Spacing::kCompact);
  void EndObject();
  void StartArray(Spacing spacing = Spacing::kCompact);
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view text);
  void Int(int64_t value);
  void Uint(uint64_t value);
  void Bool(bool value);
  // The shortest text that reads back as |value| ("0.25", "1.0"); not
  // finite values are written as null.
  void Double(double value);
  // Six decimals; a value that is not finite (NaN, infinity) is written as
  // null, the answers' one form for "no number available".
  void Fixed6(double value);
  void Null();
  // Key(name) followed by the value.
  void Member(std::string_view name, std::string_view text);
  void Member(std::string_view name, int64_t value);

  // The text written so far; the writer starts over.
  std::string Take();

 private:
  // Output of RapidJSON's Writer: appends to text, adding the spaces of a
  // spaced container around the separator the Writer puts next.
  struct Output {
    using Ch = char;
    enum class Space { kNone, kAfterSeparator, kBeforeElement };
    void Put(char c);
    void Flush() {}
    std::string text;
    Space pending = Space::kNone;
  };

  // Arms the spacing of the innermost container for the next value or key.
  void BeforeValue();
  void Start(Spacing spacing, Output::Space space);

  Output output_;
  rapidjson::Writer<Output> writer_;
  std::vector<Output::Space> spaces_;  // one per open container
  std::string scratch_;
};

}  // namespace query
