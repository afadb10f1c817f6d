// platform/posix/src/DialogTemplate.cpp
#include "DialogTemplate.h"

#include <cstring>

#include "Internal.h"

namespace tw {

namespace {

// A cursor that never reads past m_size. After a failure m_ok stays false and numeric reads give
// 0, so the parser can read on and test ok() later.
class Reader {
 public:
  Reader(const unsigned char* base, size_t size) : m_base(base), m_size(size) {}
  bool ok() const { return m_ok; }
  WORD Word() {
    WORD v = 0;
    Take(&v, 2);
    return v;
  }
  DWORD Dword() {
    DWORD v = 0;
    Take(&v, 4);
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() {
    BYTE v = 0;
    Take(&v, 1);
    return v;
  }
  void Skip(size_t n) {
    // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + n could.
    if (n > m_size - m_pos) {
      m_ok = false;
      m_pos = m_size;
    } else {
      m_pos += n;
    }
  }
  // Items start on DWORD boundaries counted from the template's start.
  void AlignDword() { Skip((4 - (m_pos & 3)) & 3); }
  // A zero-terminated UTF-16 text, converted to GBK.
  std::string Text() {
    size_t start = m_pos;
    for (;;) {
      if (m_size - m_pos < 2) {
        m_ok = false;
        m_pos = m_size;
        return std::string();
      }
      WORD c;
      memcpy(&c, m_base + m_pos, 2);
      m_pos += 2;
      if (c == 0) break;
    }
    // The count includes the terminator, hence the -1: two characters and the zero take 6 bytes,
    // giving 3 - 1 = 2.
    return Utf16ToGbk(m_base + start, (m_pos - start) / 2 - 1);
  }
  // A first word of 0 means no name and 0xFFFF announces an ordinal. Any other word is already the
  // first character, so m_pos stays put and Text reads it again.
  TemplateName Name() {
    TemplateName n;
    if (m_size - m_pos < 2) {
      m_ok = false;
      return n;
    }
    WORD first;
    memcpy(&first, m_base + m_pos, 2);
    if (first == 0x0000) {
      m_pos += 2;
    } else if (first == 0xFFFF) {
      m_pos += 2;
      n.isOrdinal = true;
      n.ordinal = Word();
    } else {
      n.text = Text();
    }
    return n;
  }

 private:
  void Take(void* out, size_t n) {
    if (n > m_size - m_pos) {
      m_ok = false;
      m_pos = m_size;
      return;
    }
    memcpy(out, m_base + m_pos, n);
    m_pos += n;
  }
  const unsigned char* m_base;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace

// Reads fields strictly in template order; out is written only when the whole template was read.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
  if (!data || !out) return false;
  Reader r(static_cast<const unsigned char*>(data), size);
  DialogTemplate t;
  WORD version = r.Word();
  WORD signature = r.Word();
  t.extended = version == 1 && signature == 0xFFFF;
  WORD count;
  if (t.extended) {
    t.helpId = r.Dword();
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    // In the plain form the first two words are the style, low word first: 0x0000 and 0x80C8 make
    // 0x80C80000.
    t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
    t.exStyle = r.Dword();
  }
  count = r.Word();
  t.x = r.Short();
  t.y = r.Short();
  t.cx = r.Short();
  t.cy = r.Short();
  t.menu = r.Name();
  t.windowClass = r.Name();
  t.title = r.Text();
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.Word();
    if (t.extended) {
      t.weight = r.Word();
      t.italic = r.Byte();
      t.charset = r.Byte();
    }
    t.typeface = r.Text();
  }
  // Testing ok() here stops a truncated template from adding up to 65535 empty items.
  for (WORD i = 0; i < count && r.ok(); ++i) {
    r.AlignDword();
    DialogItemTemplate item;
    // The two forms store style and extended style in opposite order.
    if (t.extended) {
      item.helpId = r.Dword();
      item.exStyle = r.Dword();
      item.style = r.Dword();
    } else {
      item.style = r.Dword();
      item.exStyle = r.Dword();
    }
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    item.id = t.extended ? r.Dword() : r.Word();
    item.windowClass = r.Name();
    item.title = r.Name();
    // Creation data: DLGTEMPLATEEX counts the bytes after the count; DLGTEMPLATE counts the
    // count word too.
    WORD extra = r.Word();
    // In the plain form a count of 6 leaves 4 bytes to skip, and 0 or 2 leaves none.
    if (t.extended)
      r.Skip(extra);
    else if (extra > 2)
      r.Skip(extra - 2u);
    t.items.push_back(item);
  }
  if (!r.ok()) return false;
  *out = std::move(t);
  return true;
}

}  // namespace tw
