/*
 * Escapes text for JSON and checks or repairs UTF-8. A table picks out the bytes that can be
 * copied directly; those from 0x80 up go through one sequence check, which escaping, validation
 * and plain-text repair share, so all three agree on what is valid. WriteJsonEscaped does no
 * bounds checks: its caller must reserve the worst case first, as AppendJsonEscaped does before
 * trimming to the real length.
 */
#include "query/json_string.h"

#include <array>
#include <cstdint>
#include <cstring>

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
  // Testing i < n first keeps a sequence cut short at the end of the text from being read past it.
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // A second byte below 0xA0 would encode a code point under U+0800, which has a shorter form. The
  // 0x90 bound after 0xF0 does the same for code points under U+10000.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // The 0x8F bound stops at U+10FFFF, the last Unicode code point.
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  // ASCII bytes end here too, so callers must handle those below 0x80 before asking.
  return 0;
}

char* WriteControlEscape(unsigned char c, char* dest) {
  char letter = 0;
  switch (c) {
    case '\b':
      letter = 'b';
      break;
    case '\f':
      letter = 'f';
      break;
    case '\n':
      letter = 'n';
      break;
    case '\r':
      letter = 'r';
      break;
    case '\t':
      letter = 't';
      break;
  }
  *dest++ = '\\';
  if (letter) {
    *dest++ = letter;
    return dest;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  std::memcpy(dest, escape, 5);
  return dest + 5;
}

}  // namespace

char* WriteJsonEscaped(std::string_view text, char* dest) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (!kSpecial[c]) {
      *dest++ = static_cast<char>(c);
      ++i;
    } else if (c == '"' || c == '\\') {
      *dest++ = '\\';
      *dest++ = static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      dest = WriteControlEscape(c, dest);
      ++i;
    } else if (size_t length = ValidSequenceLength(p + i, n - i)) {
      std::memcpy(dest, p + i, length);
      dest += length;
      i += length;
    } else {
      std::memcpy(dest, "\\ufffd", 6);
      dest += 6;
      ++i;
    }
  }
  return dest;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
    } else if (size_t length = ValidSequenceLength(p + i, n - i)) {
      i += length;
    } else {
      return false;
    }
  }
  return true;
}

void AppendValidUtf8(std::string_view text, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t length = p[i] < 0x80 ? 1 : ValidSequenceLength(p + i, n - i);
    if (length) {
      out->append(text.data() + i, length);
      i += length;
    } else {
      out->append("\xef\xbf\xbd");
      ++i;
    }
  }
}

void AppendJsonEscaped(std::string_view text, std::string* out) {
  const size_t old_size = out->size();
  // The two bytes "a\n" reserve 12 and use 3. The resize may move the buffer, so |text| must not
  // point into |out|.
  out->resize(old_size + MaxEscapedSize(text.size()));
  char* end = WriteJsonEscaped(text, out->data() + old_size);
  out->resize(end - out->data());
}

}  // namespace query
