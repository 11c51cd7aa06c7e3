#include "query/json_string.h"

#include <array>
#include <cstdint>

namespace query {
namespace {

// Bytes that cannot be copied as they are: controls, '"', '\\' and every
// byte of a multi-byte sequence (checked for validity before copying).
constexpr std::array<bool, 256> MakeSpecialTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return table;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecialTable();

// Length of the valid UTF-8 sequence at |p| (|n| bytes left), or 0.
size_t ValidSequenceLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void AppendControlEscape(unsigned char c, std::string* out) {
  switch (c) {
    case '\b': out->append("\\b", 2); return;
    case '\f': out->append("\\f", 2); return;
    case '\n': out->append("\\n", 2); return;
    case '\r': out->append("\\r", 2); return;
    case '\t': out->append("\\t", 2); return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out->append(escape, 6);
}

}  // namespace

void AppendJsonEscaped(std::string_view text, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t plain_start = 0;
  size_t i = 0;
  while (i < n) {
    if (!kSpecial[p[i]]) {
      ++i;
      continue;
    }
    out->append(text.data() + plain_start, i - plain_start);
    const unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      const char escape[2] = {'\\', static_cast<char>(c)};
      out->append(escape, 2);
      ++i;
    } else if (c < 0x20) {
      AppendControlEscape(c, out);
      ++i;
    } else if (size_t length = ValidSequenceLength(p + i, n - i)) {
      out->append(text.data() + i, length);
      i += length;
    } else {
      out->append("\\ufffd", 6);
      ++i;
    }
    plain_start = i;
  }
  out->append(text.data() + plain_start, n - plain_start);
}

}  // namespace query
