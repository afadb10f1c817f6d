// tests/wine/Probe.cpp
// Checks the Windows environment the tests run in: the ANSI code page is 936, and a dialog built
// from an in-memory template with common controls gives back the GBK texts it was given. Prints
// one line per check; exit status 0 when all hold.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "数据分析" and "计算" as code page 936 bytes.
const char kTitle[] = "\xCA\xFD\xBE\xDD\xB7\xD6\xCE\xF6";
const char kButton[] = "\xBC\xC6\xCB\xE3";

int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

// An in-memory DLGTEMPLATE: a caption, 宋体 9 pt, a button and a progress bar.
class TemplateWriter {
 public:
  void Word(WORD w) { m_words.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const char* gbk) {
    int n = MultiByteToWideChar(936, 0, gbk, -1, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(936, 0, gbk, -1, wide.data(), n);
    for (wchar_t c : wide) Word(static_cast<WORD>(c));
  }
  void Align() {
    if (m_words.size() % 2) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, const wchar_t* cls,
            const char* text) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(x);
    Word(y);
    Word(cx);
    Word(cy);
    Word(id);
    for (const wchar_t* p = cls; *p; ++p) Word(*p);
    Word(0);
    Text(text);
    Word(0);
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }
  size_t Size() const { return m_words.size(); }

 private:
  std::vector<WORD> m_words;
};

INT_PTR CALLBACK DialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

}  // namespace

int main() {
  Check(GetACP() == 936, "ANSI code page is 936");
  std::printf("    GetACP() = %u, pointer size %u\n", GetACP(),
              static_cast<unsigned>(sizeof(void*)));

  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_DATE_CLASSES};
  Check(InitCommonControlsEx(&icc) != FALSE, "common controls initialised");

  TemplateWriter t;
  t.Dword(DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.Dword(0);
  t.Word(2);  // controls
  t.Word(0);
  t.Word(0);
  t.Word(200);
  t.Word(80);
  t.Word(0);
  t.Word(0);  // no menu, default class
  t.Text(kTitle);
  t.Word(9);
  t.Text("\xCB\xCE\xCC\xE5");  // 宋体
  t.Item(BS_DEFPUSHBUTTON, 10, 50, 50, 14, 3001, L"BUTTON", kButton);
  t.Item(PBS_SMOOTH, 10, 10, 150, 14, 3003, L"msctls_progress32", "");

  HWND dialog =
      CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t.Get(), nullptr, DialogProc, 0);
  Check(dialog != nullptr, "dialog created from an in-memory template");
  if (dialog) {
    char text[64] = {0};
    GetWindowTextA(dialog, text, sizeof text);
    Check(std::strcmp(text, kTitle) == 0, "dialog title reads back as the GBK bytes");
    GetDlgItemTextA(dialog, 3001, text, sizeof text);
    Check(std::strcmp(text, kButton) == 0, "button text reads back as the GBK bytes");
    char cls[64] = {0};
    GetClassNameA(GetDlgItem(dialog, 3003), cls, sizeof cls);
    Check(std::strcmp(cls, "msctls_progress32") == 0, "progress bar is a common control");
    SendDlgItemMessageA(dialog, 3003, PBM_SETRANGE32, 0, 100000);
    PBRANGE range = {0, 0};
    SendDlgItemMessageA(dialog, 3003, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    Check(range.iHigh == 100000, "progress bar keeps a range beyond 16 bits");
    DestroyWindow(dialog);
  }
  std::printf("%s\n", g_failures ? "probe FAILED" : "probe ok");
  return g_failures ? 1 : 0;
}
