// tests/wine/VersionProbe.cpp: prints a module's version resource as Windows reads it, one
// NAME=VALUE line each (UTF-8): the fixed file and product versions and the strings of its first
// translation. Run under Wine by package.sh: version-probe.exe FILE. Exit status 1 without one.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts in two calls: the first, given -1 as length, returns the size including the terminating
// null, and the second fills the buffer. For "é" n is 3, and the last resize drops the null to
// leave 2 bytes. A failed size call gives an empty string.
std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  // Taken from the wide command line so that a file name outside the ANSI code page survives.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) {
    std::fprintf(stderr, "usage: version-probe.exe FILE\n");
    return 2;
  }
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(argv[1], &handle);
  if (size == 0) {
    std::fprintf(stderr, "no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  // VerQueryValueW returns pointers into this block, so it must outlive fixed, translations and
  // each value.
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return 1;
  // Each DWORD packs two 16-bit parts, high word first: 0x00010002 prints as 1.2.
  std::printf("FILEVERSION=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
              fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
              fixed->dwFileVersionLS & 0xFFFF);
  std::printf("PRODUCTVERSION=%lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
              fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
              fixed->dwProductVersionLS & 0xFFFF);
  std::printf("FILETYPE=%lu\n", fixed->dwFileType);
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  // The length test ensures one whole entry before translations[0] is read. Failing here still
  // exits with 1, though the fixed versions are already printed.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation))
    return 1;
  wchar_t block[64];
  // String tables are keyed by language then code page, four hex digits each: 0x0409 and 0x04b0
  // give \StringFileInfo\040904b0\.
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
           translations[0].codePage);
  std::printf("TRANSLATION=%04x%04x\n", translations[0].language, translations[0].codePage);
  for (const wchar_t* name :
       {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
        L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    std::wstring path = std::wstring(block) + name;
    wchar_t* value = nullptr;
    // A name the table lacks is skipped without changing the exit status.
    if (VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value)
      std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
  }
  return 0;
}
