/*
 * Drives RapidJSON's Writer into an output that decides character by character where spaces go.
 * Before each key or value the innermost container's spacing is armed, and the next character
 * settles it. Texts and six-decimal numbers are formatted in a scratch string and handed over raw.
 * Starts and ends must pair up, because the stack of spacings follows the nesting.
 */
#include "query/json_writer.h"

#include <charconv>
#include <cmath>

#include "query/json_string.h"

namespace query {

std::string FormatFixed6(double value) {
  char buffer[400];  // the largest double has 309 integer digits
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (error != std::errc()) return "0.000000";
  return std::string(buffer, end);
}

void JsonWriter::Output::Put(char c) {
  // In a spaced array the first 1 arrives without a separator and becomes " 1"; before the 2 comes
  // ',', which becomes ", ". Either way the armed space is used up by one character, so commas and
  // colons inside a text stay untouched.
  if (pending != Space::kNone) {
    if (c == ',' || c == ':') {
      text.push_back(c);
      text.push_back(' ');
      pending = Space::kNone;
      return;
    }
    // No separator came: this is the first element of the container.
    if (pending == Space::kBeforeElement) text.push_back(' ');
    pending = Space::kNone;
  }
  text.push_back(c);
}

JsonWriter::JsonWriter() : writer_(output_) {}

void JsonWriter::BeforeValue() {
  // This must run before the Writer call, since that call puts the separator out.
  output_.pending = spaces_.empty() ? Output::Space::kNone : spaces_.back();
}

void JsonWriter::Start(Spacing spacing, Output::Space space) {
  // Pushed only after the opening bracket is written, so that bracket still follows the outer
  // container's spacing.
  spaces_.push_back(spacing == Spacing::kSpaced ? space : Output::Space::kNone);
}

void JsonWriter::StartObject(Spacing spacing) {
  BeforeValue();
  writer_.StartObject();
  Start(spacing, Output::Space::kAfterSeparator);
}

void JsonWriter::EndObject() {
  output_.pending = Output::Space::kNone;
  writer_.EndObject();
  spaces_.pop_back();
}

void JsonWriter::StartArray(Spacing spacing) {
  BeforeValue();
  writer_.StartArray();
  Start(spacing, Output::Space::kBeforeElement);
}

void JsonWriter::EndArray() {
  output_.pending = Output::Space::kNone;
  writer_.EndArray();
  spaces_.pop_back();
}

// A key is written like any text, as RapidJSON's own Key() does.
void JsonWriter::Key(std::string_view name) { String(name); }

void JsonWriter::String(std::string_view text) {
  scratch_.clear();
  AppendJsonString(text, &scratch_);
  BeforeValue();
  // The scratch text already has its quotes and escapes. RawValue copies it unchanged but still
  // counts it as a value, so separators stay right.
  writer_.RawValue(scratch_.data(), scratch_.size(), rapidjson::kStringType);
}

void JsonWriter::Int(int64_t value) {
  BeforeValue();
  writer_.Int64(value);
}

void JsonWriter::Uint(uint64_t value) {
  BeforeValue();
  writer_.Uint64(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  writer_.Bool(value);
}

void JsonWriter::Double(double value) {
  // Null() arms the spacing itself, so this leaves before BeforeValue.
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  writer_.Double(value);
}

void JsonWriter::Fixed6(double value) {
  if (!std::isfinite(value)) return Null();
  scratch_ = FormatFixed6(value);
  BeforeValue();
  writer_.RawValue(scratch_.data(), scratch_.size(), rapidjson::kNumberType);
}

void JsonWriter::Member(std::string_view name, std::string_view text) {
  Key(name);
  String(text);
}

void JsonWriter::Member(std::string_view name, int64_t value) {
  Key(name);
  Int(value);
}

void JsonWriter::Null() {
  BeforeValue();
  writer_.Null();
}

std::string JsonWriter::Take() {
  std::string text = std::move(output_.text);
  output_.text.clear();
  output_.pending = Output::Space::kNone;
  spaces_.clear();
  // Reset drops the Writer's nesting state, so the next value starts a new document.
  writer_.Reset(output_);
  return text;
}

}  // namespace query
