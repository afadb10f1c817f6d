// host/report/ReportText.h
// Text into the report page: HTML and JSON escapes, dates and numbers written the same on every
// build, and the content security policy's name of an inline script.
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

// utf8 as HTML text or attribute value: & < > " ' escaped.
void AppendHtml(std::string& out, const std::string& utf8);

// A JSON string that can stand inside a <script> element: no '<', '>' or '&' (so neither
// "</script>" nor "<!--" can appear), and no line separators, which old script parsers end a
// string at.
void AppendJsonString(std::string& out, const std::string& utf8);

// The shortest text that reads back as the same double; null for what JSON cannot hold.
void AppendJsonNumber(std::string& out, double v);

// yyyymmdd as "2024-03-31", and as "03-31".
std::string DateText(uint32_t date);
std::string ShortDateText(uint32_t date);

// v with the given decimals, as printf's %.Nf writes it.
std::string FixedText(double v, int decimals);

// 1234567 as "1,234,567".
std::string CountText(uint64_t n);

// The policy's source for an inline script whose SHA-256 is hex (64 digits): 'sha256-BASE64'.
// Empty when hex is not 64 hex digits.
std::string ScriptHashSource(const std::string& hex);

}  // namespace tessel
