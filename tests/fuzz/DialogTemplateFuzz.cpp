// tests/fuzz/DialogTemplateFuzz.cpp
// Hostile DLGTEMPLATE and DLGTEMPLATEEX bytes for the window layer's template parser.
//
// Checked on every input, besides memory safety: a parse that succeeds reads no more than the
// bytes it was given (the same bytes followed by garbage parse to the same template), fails on
// anything shorter than a header, and gives no more items than the bytes can hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DialogTemplate.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "dialog_template: %s\n", what);
  std::abort();
}

bool SameName(const tw::TemplateName& a, const tw::TemplateName& b) {
  return a.isOrdinal == b.isOrdinal && a.ordinal == b.ordinal && a.text == b.text;
}

bool Same(const tw::DialogTemplate& a, const tw::DialogTemplate& b) {
  if (a.extended != b.extended || a.style != b.style || a.exStyle != b.exStyle || a.x != b.x ||
      a.y != b.y || a.cx != b.cx || a.cy != b.cy || !SameName(a.menu, b.menu) ||
      !SameName(a.windowClass, b.windowClass) || a.title != b.title || a.hasFont != b.hasFont ||
      a.pointSize != b.pointSize || a.typeface != b.typeface || a.items.size() != b.items.size())
    return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const tw::DialogItemTemplate &x = a.items[i], &y = b.items[i];
    if (x.style != y.style || x.exStyle != y.exStyle || x.id != y.id || x.x != y.x ||
        x.cy != y.cy || !SameName(x.windowClass, y.windowClass) || !SameName(x.title, y.title))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::DialogTemplate parsed;
  const bool ok = tw::ParseDialogTemplate(data, size, &parsed);
  if (!ok) return 0;
  // The smallest header: style, exStyle, count, four coordinates, and empty menu, class and
  // title: 24 bytes. The smallest item: style, exStyle, four coordinates, id, empty class and
  // title, the creation-data count: 24 bytes too.
  if (size < 24) Fail("a template shorter than its header was accepted");
  if (parsed.items.size() > (size - 24) / 24) Fail("more items than the bytes can hold");

  std::vector<uint8_t> longer(data, data + size);
  for (int i = 0; i < 64; ++i) longer.push_back(static_cast<uint8_t>(0xFF - i));
  tw::DialogTemplate again;
  if (!tw::ParseDialogTemplate(longer.data(), longer.size(), &again))
    Fail("trailing bytes broke a template");
  if (!Same(parsed, again)) Fail("the parse depends on bytes past the template");
  return 0;
}
