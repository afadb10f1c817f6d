// host/report/ReportText.cpp
#include "report/ReportText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tessel {

// Works byte by byte: every byte of a multi-byte UTF-8 character is 0x80 or above, so none can
// match a case. Text passed through twice is escaped twice, & ending as &amp;amp;.
void AppendHtml(std::string& out, const std::string& utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

void AppendJsonString(std::string& out, const std::string& utf8) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Unsigned, because a plain char may be signed: UTF-8 bytes would then be negative, pass the c
    // < 0x20 test and index kHex out of range.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xE2 && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
               (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
      out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips two of the character's three bytes; the loop's ++i skips the third.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  // to_chars writes no terminating zero, so the text ends at r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string DateText(uint32_t date) {
  char buf[16];
  // 20240331 gives 2024, then 202403 % 100 = 3, then 31.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  return buf;
}

std::string ShortDateText(uint32_t date) { return DateText(date).substr(5); }

std::string FixedText(double v, int decimals) {
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string CountText(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 commas go in at i = 1 (6 digits left) and i = 4 (3 left); testing i keeps 123456
    // from starting with one.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string ScriptHashSource(const std::string& hex) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (hex.size() != 64) return std::string();
  unsigned char bytes[32];
  for (size_t i = 0; i < 32; ++i) {
    int value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = hex[2 * i + k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::string();
      value = value * 16 + d;
    }
    bytes[i] = static_cast<unsigned char>(value);
  }
  std::string out = "'sha256-";
  // Ten full groups, then i = 30 with two bytes left: three characters and one '=', 44 in all.
  for (size_t i = 0; i < 32; i += 3) {
    const unsigned v =
        bytes[i] << 16 | (i + 1 < 32 ? bytes[i + 1] << 8 : 0) | (i + 2 < 32 ? bytes[i + 2] : 0);
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += i + 1 < 32 ? kBase64[v >> 6 & 63] : '=';
    out += i + 2 < 32 ? kBase64[v & 63] : '=';
  }
  return out + "'";
}

}  // namespace tessel
