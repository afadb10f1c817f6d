// plugin/util/Format.h
// Locale-independent text formatting with printf's rules for the few conversions the plug-in
// writes: %d, %u, %s, %.Nf (also %0.Nf) and %%. Doubles are converted correctly rounded
// (std::to_chars), so every build writes the same bytes.
#pragma once

#include <string>

namespace tdv {

// Appends the formatted text to out. Unknown conversions are copied literally.
void AppendFormat(std::string& out, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The formatted text alone.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// v in fixed notation with precision decimals, as printf's %.<precision>f writes it.
void AppendFixed(std::string& out, double v, int precision);
void AppendInt(std::string& out, long long v);

}  // namespace tdv
