// plugin/util/Format.cpp
#include "util/Format.h"

#include <charconv>
#include <cstdarg>
#include <cstring>

namespace tdv {

void AppendFixed(std::string& out, double v, int precision) {
  // 309 integer digits at most, plus sign, point and the decimals.
  char buf[330 + 64];
  if (precision < 0) precision = 6;
  // The cap keeps the longest result, 1 + 309 + 1 + 60 = 371 characters, within the 394 of buf, so
  // the conversion cannot run out of room.
  if (precision > 60) precision = 60;
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  out.append(buf, r.ptr);
}

void AppendInt(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Walks fmt once, copying plain runs whole and taking one argument from ap per d, i, u, s or f;
// the callers do va_start and va_end.
static void AppendFormatV(std::string& out, const char* fmt, va_list ap) {
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      if (!q) q = p + std::strlen(p);
      out.append(p, q);
      p = q;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    while (*p == '0') ++p;  // "%0.6f" pads nothing: no width is given
    // -1 marks a missing precision, which AppendFixed turns into 6; a bare point, as in "%.f",
    // gives 0.
    int precision = -1;
    if (*p == '.') {
      precision = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
    }
    switch (*p) {
      case 'd':
      case 'i':
        AppendInt(out, va_arg(ap, int));
        ++p;
        break;
      case 'u':
        // Widening to long long keeps values above INT_MAX positive, such as 4294967295.
        AppendInt(out, va_arg(ap, unsigned int));
        ++p;
        break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        out.append(s ? s : "(null)");
        ++p;
        break;
      }
      case 'f':
        AppendFixed(out, va_arg(ap, double), precision);
        ++p;
        break;
      default:
        // p stays on the unknown character and no argument is taken: "%x" appends "%" here, and
        // the next pass copies "x" as plain text.
        out.append(start, p);  // not a conversion this formatter knows: keep it as text
        break;
    }
  }
}

void AppendFormat(std::string& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  AppendFormatV(out, fmt, ap);
  va_end(ap);
}

std::string Format(const char* fmt, ...) {
  std::string out;
  va_list ap;
  va_start(ap, fmt);
  AppendFormatV(out, fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace tdv
