// platform/posix/src/Resources.cpp
// Module resources from registered .res bytes, string resources, and the text conversions.
#include <windows.h>
#include <ctype.h>
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <map>

#include "Internal.h"
#include "tesselwin.h"

namespace tw {

namespace {

// A resource type or name: an ordinal, or an upper-case text.
struct ResName {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::string text;
  // An ordinal and a text are unequal even when the text spells the same number. The field that is
  // not in use is ignored.
  bool operator==(const ResName& o) const {
    return isOrdinal == o.isOrdinal && (isOrdinal ? ordinal == o.ordinal : text == o.text);
  }
};

struct ResourceEntry {
  ResName type;
  ResName name;
  WORD language = 0;
  // Counted from the start of the module's bytes, so it stays right wherever the vector keeps
  // them.
  size_t offset = 0;
  DWORD size = 0;
};

// An HRSRC is the address of an element of entries, and LoadResource hands out pointers into
// bytes. Neither vector may grow or move its storage once the module is registered.
struct ModuleResources {
  std::vector<unsigned char> bytes;
  std::vector<ResourceEntry> entries;
};

// Requires the lock. The map holds pointers, so registering one module leaves the entries and
// bytes of the others in place.
std::map<HINSTANCE, std::unique_ptr<ModuleResources>>& Modules() {
  static auto* m = new std::map<HINSTANCE, std::unique_ptr<ModuleResources>>;
  return *m;
}

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, and GBK bytes above 0x7F are
  // negative where char is signed.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A type or name as FindResourceA takes it: MAKEINTRESOURCE, "#123", or a text.
ResName NameFromArg(LPCSTR arg) {
  ResName n;
  // Tested first because such an argument is a number in pointer form, and reading arg[0] would
  // fault.
  if (IS_INTRESOURCE(arg)) {
    n.isOrdinal = true;
    n.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(arg));
  } else if (arg[0] == '#') {
    n.isOrdinal = true;
    // "#10" gives the same ordinal as MAKEINTRESOURCE(10); a text without digits after the sign
    // gives 0.
    n.ordinal = static_cast<WORD>(strtoul(arg + 1, nullptr, 10));
  } else {
    n.text = Upper(arg);
  }
  return n;
}

// Reads a name or ordinal of a .res header within [pos, end).
bool ReadResName(const unsigned char* base, size_t& pos, size_t end, ResName* out) {
  // Needs pos <= end, as the subtraction is unsigned. pos moves on past what was read, so type and
  // name can be read one after the other.
  if (end - pos < 2) return false;
  WORD first;
  memcpy(&first, base + pos, 2);
  if (first == 0xFFFF) {
    if (end - pos < 4) return false;
    out->isOrdinal = true;
    memcpy(&out->ordinal, base + pos + 2, 2);
    pos += 4;
    return true;
  }
  size_t start = pos;
  for (;;) {
    if (end - pos < 2) return false;
    WORD c;
    memcpy(&c, base + pos, 2);
    pos += 2;
    if (c == 0) break;
  }
  // The count leaves out the closing zero: "AB" spans 6 bytes, 6 / 2 - 1 = 2 units.
  out->text = Upper(Utf16ToGbk(base + start, (pos - start) / 2 - 1));
  return true;
}

// On false, entries may hold the part read so far, so the caller has to drop the whole object.
bool ParseRes(ModuleResources* m) {
  const unsigned char* b = m->bytes.data();
  size_t size = m->bytes.size();
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 8) return false;
    DWORD dataSize, headerSize;
    memcpy(&dataSize, b + pos, 4);
    memcpy(&headerSize, b + pos + 4, 4);
    // The order of the tests keeps the last subtraction from wrapping: headerSize is known to fit
    // by then.
    if (headerSize < 24 || headerSize > size - pos || dataSize > size - pos - headerSize)
      return false;
    size_t hend = pos + headerSize;
    size_t p = pos + 8;
    ResourceEntry e;
    if (!ReadResName(b, p, hend, &e.type) || !ReadResName(b, p, hend, &e.name)) return false;
    // The fixed fields start on a 4-byte boundary. With an ordinal type and the name "AB", p goes
    // from 8 to 12 to 18 and is rounded up to 20.
    p = (p + 3) & ~static_cast<size_t>(3);
    if (p + 16 > hend) return false;
    memcpy(&e.language, b + p + 6, 2);  // after DataVersion and MemoryFlags
    e.offset = hend;
    e.size = dataSize;
    // The file starts with an empty entry of type 0; it names nothing.
    if (!(e.type.isOrdinal && e.type.ordinal == 0)) m->entries.push_back(e);
    // Entries are padded to 4 bytes: data of 5 bytes at 32 ends at 37, and the next header is at
    // 40. The last entry may lack its padding; pos then passes size and the loop ends.
    pos = (hend + dataSize + 3) & ~static_cast<size_t>(3);
  }
  return true;
}

const ResourceEntry* FindEntry(const ModuleResources* m, const ResName& name, const ResName& type) {
  // The language is not compared, so among entries that differ in nothing else the first in the
  // file wins.
  for (const ResourceEntry& e : m->entries)
    if (e.type == type && e.name == name) return &e;
  return nullptr;
}

// Compares addresses without dereferencing r, so a null handle, or one whose module is gone,
// yields null instead of a read of freed memory.
const ResourceEntry* EntryOf(HRSRC r, const ModuleResources** owner) {
  for (auto& mod : Modules())
    for (const ResourceEntry& e : mod.second->entries)
      if (reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e)) == r) {
        *owner = mod.second.get();
        return &e;
      }
  return nullptr;
}

std::string Convert(const char* to, const char* from, const char* in, size_t inSize, size_t unit) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char* src = const_cast<char*>(in);
  size_t left = inSize;
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof(buf);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      // buf was full and has just been emptied into out; iconv has advanced src and left, so the
      // next round carries on from there.
      if (errno == E2BIG) continue;
      // A character the code page lacks, or a broken sequence: '?' as the system writes it.
      out.push_back('?');
      // One unit is skipped per '?', so a UTF-16 surrogate pair, which GBK cannot hold, becomes
      // two of them.
      size_t skip = unit < left ? unit : left;
      src += skip;
      left -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Utf16ToGbk(const unsigned char* utf16le, size_t units) {
  return Convert("GBK", "UTF-16LE", reinterpret_cast<const char*>(utf16le), units * 2, 2);
}

std::string Utf8ToGbk(const std::string& utf8) {
  return Convert("GBK", "UTF-8", utf8.data(), utf8.size(), 1);
}

const unsigned char* ResourceEnd(const void* p) {
  Guard lk(Lock());
  const unsigned char* c = static_cast<const unsigned char*>(p);
  for (auto& mod : Modules()) {
    const std::vector<unsigned char>& b = mod.second->bytes;
    // The end of the blob counts as inside it: an empty resource's data starts there.
    if (!b.empty() && c >= b.data() && c <= b.data() + b.size()) {
      // With data of 5 bytes at offset 32, a pointer to offset 34 yields the end at 37. One into a
      // header or padding gets the end of the whole blob.
      for (const ResourceEntry& e : mod.second->entries) {
        const unsigned char* start = b.data() + e.offset;
        if (c >= start && (c < start + e.size || (e.size == 0 && c == start)))
          return start + e.size;
      }
      return b.data() + b.size();
    }
  }
  return nullptr;
}

}  // namespace tw

using namespace tw;

int TwRegisterModuleResources(HINSTANCE module, const void* res, size_t size) {
  if (!module || !res || size == 0) return 0;
  std::unique_ptr<ModuleResources> m(new ModuleResources);
  m->bytes.assign(static_cast<const unsigned char*>(res),
                  static_cast<const unsigned char*>(res) + size);
  // Parsed before the lock is taken and the map touched, so bad bytes leave an earlier
  // registration of the module as it was.
  if (!ParseRes(m.get())) return 0;
  Guard lk(Lock());
  // Replaces any earlier registration and frees it, which ends the life of the handles and data
  // pointers taken from it.
  Modules()[module] = std::move(m);
  return 1;
}

void TwUnregisterModuleResources(HINSTANCE module) {
  Guard lk(Lock());
  // Frees the copied bytes, so pointers from LoadResource must no longer be used after this.
  Modules().erase(module);
}

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) return NULL;
  Guard lk(Lock());
  auto it = Modules().find(module);
  if (it == Modules().end()) return NULL;
  const ResourceEntry* e = FindEntry(it->second.get(), NameFromArg(name), NameFromArg(type));
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e));
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  Guard lk(Lock());
  const ModuleResources* m = nullptr;
  const ResourceEntry* e = EntryOf(resource, &m);
  if (!e) return NULL;
  // Points into the registered copy; the caller has nothing to free.
  return const_cast<unsigned char*>(m->bytes.data() + e->offset);
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  Guard lk(Lock());
  const ModuleResources* m = nullptr;
  const ResourceEntry* e = EntryOf(resource, &m);
  return e ? e->size : 0;
}

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return 0;
  // Done before any lookup, so the failures below leave an empty string in the buffer.
  buffer[0] = '\0';
  std::string text;
  {
    Guard lk(Lock());
    auto it = Modules().find(instance);
    if (it == Modules().end()) return 0;
    ResName name, type;
    name.isOrdinal = type.isOrdinal = true;
    // Block names count from 1: id 100 is in block 100 / 16 + 1 = 7, at index 100 & 15 = 4.
    name.ordinal = static_cast<WORD>((id >> 4) + 1);
    type.ordinal = 6;  // RT_STRING: blocks of 16 counted UTF-16 texts
    const ResourceEntry* e = FindEntry(it->second.get(), name, type);
    if (!e) return 0;
    const unsigned char* p = it->second->bytes.data() + e->offset;
    size_t left = e->size;
    // Texts have no fixed place in the block, so those before the wanted one are stepped over by
    // their lengths, checked against what is left.
    for (UINT k = 0; k <= (id & 15); ++k) {
      if (left < 2) return 0;
      WORD len;
      memcpy(&len, p, 2);
      p += 2;
      left -= 2;
      if (static_cast<size_t>(len) * 2 > left) return 0;
      if (k == (id & 15)) {
        // An empty slot stands for an id without a text and returns 0, like a missing block.
        if (len == 0) return 0;
        text = Utf16ToGbk(p, len);
      }
      p += static_cast<size_t>(len) * 2;
      left -= static_cast<size_t>(len) * 2;
    }
  }
  return CopyText(text, buffer, bufferMax);
}
