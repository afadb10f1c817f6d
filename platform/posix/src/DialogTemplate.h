// platform/posix/src/DialogTemplate.h
// Parsing of DLGTEMPLATE and DLGTEMPLATEEX bytes. Texts come out as GBK.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tw {

// A name or an ordinal, as templates store menus, classes and texts.
struct TemplateName {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::string text;
};

struct DialogItemTemplate {
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  TemplateName windowClass;
  TemplateName title;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  TemplateName menu;
  TemplateName windowClass;
  std::string title;
  bool hasFont = false;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::string typeface;
  std::vector<DialogItemTemplate> items;
};

// Parses size bytes at data; false when they are not a complete template.
TWAPI_EXPORT bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out);

}  // namespace tw
