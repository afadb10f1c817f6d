// tests/common/TextModeCases.h
// Texts given to the export file writer and the bytes text-mode output makes of them, the same
// on every build: each line feed becomes CR LF, whatever stands before it.
#pragma once

namespace tdvtest {

struct STextModeCase {
  const char* text;
  const char* bytes;
};

const STextModeCase kTextModeCases[] = {
    {"", ""},
    {"no line end", "no line end"},
    {"a\n", "a\r\n"},
    {"\n\n", "\r\n\r\n"},
    {"name\nwith a line feed,1\n", "name\r\nwith a line feed,1\r\n"},
    {"name\r\nwith CR LF,1\n", "name\r\r\nwith CR LF,1\r\n"},
    {"lone\rCR\n", "lone\rCR\r\n"},
};

}  // namespace tdvtest
