// tests/posix/TemplateTest.cpp: dialog templates and string resources of the compiled .res files.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DialogTemplate.h"
#include "Gbk.h"
#include "TestSupport.h"
#include "resource.h"
#include "tesselwin.h"

using tdvtest::Gbk;

namespace {

// Required of each control on top of its own style bits, both in the parsed template and in the
// created window.
const DWORD kChildVisible = WS_CHILD | WS_VISIBLE;

// One row serves two tests: the parsed template item and the live control built from it are held
// against the same values. The text is kept as UTF-8 and converted with Gbk before comparing.
struct ExpectedItem {
  int id;
  const char* className;  // canonical class name of the created control
  WORD ordinal;           // the template's class ordinal, 0 for a class given by name
  const char* textUtf8;
  // Extra bits in the template are tolerated, except under BS_TYPEMASK, where the parsing test
  // wants equality.
  DWORD styleBits;  // bits the control's style must have
  // Compared whole, so an unexpected extended bit fails the test.
  DWORD exStyle;
  // In dialog units, relative to the dialog's client area; the building test converts them to
  // pixels.
  short x, y, cx, cy;
};

// Rows stand in template order, because the tests match them by index and by the order of the
// child windows. The first row also anchors the position checks.
const ExpectedItem kAnalysisItems[] = {
    {IDC_COMPUTE, "Button", 0x80, "计算", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 447, 323, 50, 14},
    {IDCANCEL, "Button", 0x80, "关闭", BS_PUSHBUTTON | WS_TABSTOP, 0, 520, 323, 50, 14},
    {IDC_LIST_RESULT, "SysListView32", 0, "List1", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP,
     WS_EX_CLIENTEDGE, 2, 15, 568, 289},
    {IDC_PROGRESS, "msctls_progress32", 0, "Progress1", PBS_SMOOTH | WS_BORDER, 0, 11, 323, 217,
     14},
    {IDC_DATE, "SysDateTimePick32", 0, "DateTimePicker1",
     DTS_RIGHTALIGN | DTS_LONGDATEFORMAT | WS_TABSTOP, 0, 2, 2, 118, 15},
    {IDC_STATUS, "Static", 0x82, "....................", SS_LEFTNOWORDWRAP, 0, 229, 327, 216, 8},
    {IDC_EXPORT, "Button", 0x80, "导出", BS_PUSHBUTTON | WS_TABSTOP, 0, 463, 2, 50, 14},
    {IDC_SCOPE, "ComboBox", 0x85, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 156, 2, 67,
     49},
    {IDC_STOCK_CODE, "Edit", 0x81, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 249, 2, 85, 14},
};

// The path field and the progress bar cover nearly the same rectangle (69,44 and 69,43, both 204 x
// 14), so controls here are told apart by id and order, not by place.
const ExpectedItem kOutputItems[] = {
    {IDC_OUT_DATE_LABEL, "Static", 0x82, "请选择日期:", SS_LEFT, 0, 21, 19, 45, 8},
    {IDC_OUT_DATE, "SysDateTimePick32", 0, "", DTS_RIGHTALIGN | DTS_SHORTDATEFORMAT | WS_TABSTOP, 0,
     69, 18, 74, 15},
    {IDC_OUT_PATH_LABEL, "Static", 0x82, "导出文件位置:", SS_LEFT, 0, 13, 45, 53, 8},
    {IDC_OUT_PATH, "Edit", 0x81, "", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP, 0, 69,
     44, 204, 14},
    {IDC_OUT_PROGRESS, "msctls_progress32", 0, "", WS_BORDER, 0, 69, 43, 204, 14},
    {IDC_OUT_CHOOSE, "Button", 0x80, "修改路径", BS_PUSHBUTTON | WS_TABSTOP, 0, 273, 44, 50, 14},
    // SS_EDITCONTROL (0x2000): a name too long for a line is broken inside it.
    {IDC_OUT_STATUS, "Static", 0x82, "", SS_LEFT | 0x2000, 0, 13, 61, 310, 17},
    {IDOK, "Button", 0x80, "确定", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 112, 80, 50, 14},
    {IDCANCEL, "Button", 0x80, "取消", BS_PUSHBUTTON | WS_TABSTOP, 0, 178, 80, 50, 14},
};

// The style is compared whole, unlike that of the items. The count comes from the array's size, so
// adding a row also raises the number of controls the template must have.
struct ExpectedDialog {
  int id;
  const char* titleUtf8;
  DWORD style;
  short cx, cy;
  const ExpectedItem* items;
  size_t count;
};

const ExpectedDialog kDialogs[] = {
    {IDD_DATA_ZIVIVED, "数据分析", DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 572, 340,
     kAnalysisItems, sizeof(kAnalysisItems) / sizeof(kAnalysisItems[0])},
    {IDD_OUTPUT, "Brisen数据输出", DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
     341, 101, kOutputItems, sizeof(kOutputItems) / sizeof(kOutputItems[0])},
};

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { twtest::RegisterResources(); }
};

// Handles no message, which leaves everything, DM_GETDEFID included, to the dialog's default
// handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Returns the raw bytes of the ANSI call, so expected texts must go through Gbk first. Text beyond
// 511 bytes would be cut.
std::string WindowText(HWND hwnd) {
  char buffer[512];
  GetWindowTextA(hwnd, buffer, sizeof(buffer));
  return buffer;
}

std::string ClassName(HWND hwnd) {
  char buffer[64];
  GetClassNameA(hwnd, buffer, sizeof(buffer));
  return buffer;
}

// Checks the parser alone, without creating a window, so a failure here points at reading the
// template and not at building the dialog.
TEST_F(TemplateTest, ModuleTemplatesParseWithTheirControls) {
  for (const ExpectedDialog& d : kDialogs) {
    SCOPED_TRACE(d.id);
    DWORD size = 0;
    const void* bytes = twtest::DialogBytes(twtest::ModuleHandle(), d.id, &size);
    ASSERT_NE(bytes, nullptr);
    tw::DialogTemplate t;
    ASSERT_TRUE(tw::ParseDialogTemplate(bytes, size, &t));
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.style, d.style);
    EXPECT_EQ(t.title, Gbk(d.titleUtf8));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, d.cx);
    EXPECT_EQ(t.cy, d.cy);
    EXPECT_TRUE(t.hasFont);
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.typeface, Gbk("宋体"));
    EXPECT_EQ(t.charset, 1);
    // Fatal on a mismatch, because the loop below indexes t.items up to d.count.
    ASSERT_EQ(t.items.size(), d.count);
    for (size_t i = 0; i < d.count; ++i) {
      const ExpectedItem& e = d.items[i];
      const tw::DialogItemTemplate& it = t.items[i];
      SCOPED_TRACE(e.id);
      EXPECT_EQ(static_cast<int>(it.id), e.id);
      if (e.ordinal) {
        EXPECT_TRUE(it.windowClass.isOrdinal);
        EXPECT_EQ(it.windowClass.ordinal, e.ordinal);
      } else {
        EXPECT_FALSE(it.windowClass.isOrdinal);
        // Case is ignored here because a template may spell a class name in another case; the
        // created control must report the canonical spelling exactly.
        EXPECT_TRUE(strcasecmp(it.windowClass.text.c_str(), e.className) == 0)
            << it.windowClass.text;
      }
      EXPECT_EQ(it.title.text, Gbk(e.textUtf8));
      EXPECT_EQ(it.style & (e.styleBits | kChildVisible), e.styleBits | kChildVisible);
      // The subset check above cannot see a bit too many: BS_PUSHBUTTON is 0, so a template with
      // BS_DEFPUSHBUTTON (1) would pass for it. Comparing the low four bits exactly closes that
      // gap, and does so for the other classes too.
      EXPECT_EQ(it.style & BS_TYPEMASK, e.styleBits & BS_TYPEMASK);
      EXPECT_EQ(it.exStyle, e.exStyle);
      EXPECT_EQ(it.x, e.x);
      EXPECT_EQ(it.y, e.y);
      EXPECT_EQ(it.cx, e.cx);
      EXPECT_EQ(it.cy, e.cy);
    }
  }
}

// Creates each dialog from the raw template bytes and reads everything back through window calls,
// so parsing, scaling, child order and visibility are tested together.
TEST_F(TemplateTest, DialogsAreBuiltAsTheTemplatesSay) {
  for (const ExpectedDialog& d : kDialogs) {
    SCOPED_TRACE(d.id);
    const void* bytes = twtest::DialogBytes(twtest::ModuleHandle(), d.id, nullptr);
    HWND dlg = CreateDialogIndirectParamA(
        twtest::ModuleHandle(), static_cast<LPCDLGTEMPLATEA>(bytes), NULL, PlainDialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    // #32770 is the system's dialog class. The lookup must give this very window, so each dialog
    // is destroyed before the next is made.
    EXPECT_EQ(FindWindowA("#32770", Gbk(d.titleUtf8).c_str()), dlg);
    EXPECT_EQ(WindowText(dlg), Gbk(d.titleUtf8));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(dlg, GWL_STYLE)), d.style);
    EXPECT_FALSE(IsWindowVisible(dlg));  // created hidden; the shell shows it

    // The client area is the template's size in dialog units of 宋体 9 pt (6 x 12 base units).
    RECT client;
    ASSERT_TRUE(GetClientRect(dlg, &client));
    // MulDiv rounds to nearest, halves away from zero: 572 units give 858 pixels, but 341 give
    // 511.5 and so 512, where plain integer division would give 511.
    EXPECT_EQ(client.right, MulDiv(d.cx, 6, 4));
    EXPECT_EQ(client.bottom, MulDiv(d.cy, 12, 8));
    // MapDialogRect must scale and round as the creation of the dialog did.
    RECT units = {0, 0, d.cx, d.cy};
    ASSERT_TRUE(MapDialogRect(dlg, &units));
    EXPECT_EQ(units.right, client.right);
    EXPECT_EQ(units.bottom, client.bottom);

    RECT first;
    GetWindowRect(GetDlgItem(dlg, d.items[0].id), &first);
    // Works back from the first control's screen position to the screen position of the client
    // area's corner. The other controls are then measured from that corner, whatever caption and
    // border the dialog has.
    POINT origin = {first.left - MulDiv(d.items[0].x, 6, 4),
                    first.top - MulDiv(d.items[0].y, 12, 8)};

    HWND child = GetWindow(dlg, GW_CHILD);
    // The sibling chain and the table advance in step, so a missing, extra or misplaced control
    // shows at its own index.
    for (size_t i = 0; i < d.count; ++i, child = GetWindow(child, GW_HWNDNEXT)) {
      const ExpectedItem& e = d.items[i];
      SCOPED_TRACE(e.id);
      ASSERT_NE(child, nullptr);  // controls in template order
      EXPECT_EQ(GetDlgItem(dlg, e.id), child);
      EXPECT_EQ(GetDlgCtrlID(child), e.id);
      EXPECT_EQ(GetParent(child), dlg);
      EXPECT_EQ(ClassName(child), e.className);
      // The window text of a drop-down list is its selection, not the title in the template, so
      // combo boxes are left out.
      if (e.ordinal != 0x85) {
        EXPECT_EQ(WindowText(child), Gbk(e.textUtf8));
      }
      DWORD style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
      EXPECT_EQ(style & (e.styleBits | kChildVisible), e.styleBits | kChildVisible);
      EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(child, GWL_EXSTYLE)), e.exStyle);
      EXPECT_FALSE(IsWindowVisible(child));  // its dialog is hidden
      RECT r;
      GetWindowRect(child, &r);
      EXPECT_EQ(r.left - origin.x, MulDiv(e.x, 6, 4));
      EXPECT_EQ(r.top - origin.y, MulDiv(e.y, 12, 8));
      EXPECT_EQ(r.right - r.left, MulDiv(e.cx, 6, 4));
      EXPECT_EQ(r.bottom - r.top, MulDiv(e.cy, 12, 8));
    }
    // The chain must end with the table; anything left is a control the table does not list.
    EXPECT_EQ(child, nullptr);
    ShowWindow(dlg, SW_SHOW);
    // Showing the dialog is enough: the control had WS_VISIBLE all along and was hidden only
    // through its parent.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, d.items[0].id)));
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_FALSE(IsWindow(dlg));
  }
}

// Covers a default button that is not IDOK (IDC_COMPUTE) as well as the usual one, and a dialog
// from the second resource file.
TEST_F(TemplateTest, DefaultButtonComesFromTheTemplate) {
  struct Case {
    HINSTANCE (*module)();
    int dialog;
    int defaultId;
  } cases[] = {
      {twtest::ModuleHandle, IDD_DATA_ZIVIVED, IDC_COMPUTE},
      {twtest::ModuleHandle, IDD_OUTPUT, IDOK},
      {twtest::TestHandle, 100, IDOK},
  };
  for (const Case& c : cases) {
    const void* bytes = twtest::DialogBytes(c.module(), c.dialog, nullptr);
    HWND dlg = CreateDialogIndirectParamA(c.module(), static_cast<LPCDLGTEMPLATEA>(bytes), NULL,
                                          PlainDialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    // The answer packs two values: DC_HASDEFID in the high word and the button's id in the low
    // word.
    LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(def), DC_HASDEFID);
    EXPECT_EQ(LOWORD(def), c.defaultId) << c.dialog;
    DestroyWindow(dlg);
  }
}

// Reads a template in the older, non-extended layout, then builds a dialog from the same bytes to
// show that both steps accept it.
TEST_F(TemplateTest, OldStyleTemplateIsRead) {
  DWORD size = 0;
  const void* bytes = twtest::DialogBytes(twtest::TestHandle(), 100, &size);
  ASSERT_NE(bytes, nullptr);
  tw::DialogTemplate t;
  ASSERT_TRUE(tw::ParseDialogTemplate(bytes, size, &t));
  EXPECT_FALSE(t.extended);
  EXPECT_EQ(t.style, static_cast<DWORD>(DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(t.title, Gbk("旧式对话框"));
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.typeface, Gbk("宋体"));
  ASSERT_EQ(t.items.size(), 4u);
  const int ids[] = {101, 102, IDOK, IDCANCEL};
  const WORD ordinals[] = {0x82, 0x81, 0x80, 0x80};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<int>(t.items[i].id), ids[i]);
    EXPECT_EQ(t.items[i].windowClass.ordinal, ordinals[i]);
  }
  EXPECT_EQ(t.items[0].title.text, Gbk("标签"));
  EXPECT_EQ(t.items[1].x, 50);
  EXPECT_EQ(t.items[1].cx, 100);

  HWND dlg = CreateDialogIndirectParamA(twtest::TestHandle(), static_cast<LPCDLGTEMPLATEA>(bytes),
                                        NULL, PlainDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDCANCEL)), Gbk("取消"));
  EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(dlg, 102), GWL_STYLE) & ES_READONLY);
  DestroyWindow(dlg);
}

// Each length from 0 to size - 1 must fail, so the parser has to check its bounds before every
// read. It also means the resource may carry no spare bytes at its end, since a template shorter
// by mere padding would still parse.
TEST_F(TemplateTest, EveryTruncationOfATemplateIsRefused) {
  DWORD size = 0;
  const void* bytes = twtest::DialogBytes(twtest::ModuleHandle(), IDD_OUTPUT, &size);
  ASSERT_NE(bytes, nullptr);
  tw::DialogTemplate t;
  ASSERT_TRUE(tw::ParseDialogTemplate(bytes, size, &t));
  for (DWORD n = 0; n < size; ++n) EXPECT_FALSE(tw::ParseDialogTemplate(bytes, n, &t)) << n;
}

// One control that cannot be created fails the whole dialog, and the lookup by title checks that
// no half-built window stays behind.
TEST_F(TemplateTest, UnknownControlClassFailsTheDialog) {
  const void* bytes = twtest::DialogBytes(twtest::TestHandle(), 101, nullptr);
  ASSERT_NE(bytes, nullptr);
  HWND dlg = CreateDialogIndirectParamA(twtest::TestHandle(), static_cast<LPCDLGTEMPLATEA>(bytes),
                                        NULL, PlainDialogProc, 0);
  EXPECT_EQ(dlg, nullptr);
  EXPECT_EQ(FindWindowA("#32770", "Unknown"), nullptr);
}

// The buffer size counts the terminator, the returned length does not. 主力 is 4 bytes in GBK: a
// buffer of 5 holds it, while a buffer of 4 has room for 3 bytes, which would split the second
// character, so only 主 comes out and 2 is returned. String ids are grouped in sixteens, so 17 lies
// in the second block.
TEST_F(TemplateTest, StringsComeOutAsGbk) {
  struct Case {
    HINSTANCE (*module)();
    UINT id;
    int buffer;
    const char* utf8;
  } cases[] = {
      {twtest::ModuleHandle, IDS_MAIN_HOLDING, 64, "主力持仓"},
      {twtest::TestHandle, 1, 64, "主力持仓"},
      {twtest::TestHandle, 2, 64, "ABC"},
      {twtest::TestHandle, 17, 64, "第二块"},  // second block of sixteen
      {twtest::TestHandle, 18, 64, "a数b"},
      {twtest::TestHandle, 3, 64, ""},     // no such string in a present block
      {twtest::TestHandle, 99, 64, ""},    // no such block
      {twtest::TestHandle, 1, 5, "主力"},  // cut to the buffer, whole characters only
      {twtest::TestHandle, 1, 4, "主"},
      {twtest::TestHandle, 18, 3, "a"},
      {twtest::TestHandle, 2, 1, ""},
  };
  for (const Case& c : cases) {
    // Filled with x, so the terminator that ends the comparison below must have been written by
    // LoadStringA.
    std::vector<char> buffer(c.buffer + 8, 'x');
    int n = LoadStringA(c.module(), c.id, buffer.data(), c.buffer);
    std::string expected = Gbk(c.utf8);
    EXPECT_EQ(n, static_cast<int>(expected.size())) << c.id << "/" << c.buffer;
    EXPECT_EQ(std::string(buffer.data()), expected) << c.id << "/" << c.buffer;
  }
  char buffer[16];
  // Id 1 exists in the test resources, so a result of 0 shows that a null module does not fall
  // back on them.
  EXPECT_EQ(LoadStringA(NULL, 1, buffer, sizeof(buffer)), 0);
}

TEST_F(TemplateTest, MalformedResourceFilesAreRefused) {
  std::vector<unsigned char> good(g_twTestResources, g_twTestResources + g_twTestResourcesSize);
  // The vector's address serves merely as a handle distinct from the two registered ones.
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&good);
  // Patches four bytes in a copy, so each bad file differs from the good one in a single field.
  auto withDword = [&](size_t offset, DWORD value) {
    std::vector<unsigned char> b = good;
    memcpy(b.data() + offset, &value, 4);
    return b;
  };
  // An entry opens with its data size, followed four bytes later by its header size; the cases
  // below damage these two fields or cut the file short. The value 0x7FFFFFF0 plus an offset of 32
  // exceeds the signed 32-bit range, so a bounds check must not wrap.
  const size_t second = 32;  // the entry after the leading empty one
  std::vector<std::vector<unsigned char>> bad = {
      std::vector<unsigned char>(good.begin(), good.begin() + 5),
      std::vector<unsigned char>(good.begin(), good.begin() + second + 12),
      withDword(second, 0x7FFFFFF0),      // data beyond the end
      withDword(second + 4, 8),           // header too short for its fields
      withDword(second + 4, 0x7FFFFFF0),  // header beyond the end
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(TwRegisterModuleResources(module, bad[i].data(), bad[i].size()), 0) << i;
    // A refused file must leave nothing registered, not even the entries ahead of the damage.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(100), RT_DIALOG), nullptr) << i;
  }
  // The same handle is still usable after the refusals, and the undamaged bytes pass, so the
  // failures above come from the damage alone.
  ASSERT_EQ(TwRegisterModuleResources(module, good.data(), good.size()), 1);
  HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(100), RT_DIALOG);
  EXPECT_NE(r, nullptr);
  // A name of # and digits means the integer id, so both spellings must find the same resource.
  EXPECT_EQ(FindResourceA(module, "#100", RT_DIALOG), r);
  EXPECT_GT(SizeofResource(module, r), 0u);
  // Must come before the vector behind the handle goes out of scope.
  TwUnregisterModuleResources(module);
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(100), RT_DIALOG), nullptr);
}

TEST_F(TemplateTest, EmptyDialogResourceIsNoDialog) {
  // The leading empty entry, then dialog 100 with no data at all: its data starts at the very
  // end of the registered bytes.
  std::vector<unsigned char> res(64, 0);
  const unsigned char entry[32] = {0,    0,    0,   0, 32, 0, 0, 0, 0xFF, 0xFF, 5, 0,
                                   0xFF, 0xFF, 100, 0, 0,  0, 0, 0, 0x30, 0x10, 4, 8};
  const unsigned char empty[16] = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  memcpy(res.data(), empty, sizeof(empty));
  memcpy(res.data() + 32, entry, sizeof(entry));
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&res);
  ASSERT_EQ(TwRegisterModuleResources(module, res.data(), res.size()), 1);
  HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(100), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  // An empty resource is still found, unlike an absent one, so callers cannot take a non-null
  // handle as proof that there is data.
  EXPECT_EQ(SizeofResource(module, r), 0u);
  const void* bytes = LockResource(LoadResource(module, r));
  ASSERT_NE(bytes, nullptr);
  // The call takes a pointer without a length, yet it must refuse here instead of reading a header
  // from beyond the registered bytes.
  EXPECT_EQ(CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(bytes), NULL,
                                       PlainDialogProc, 0),
            nullptr);
  TwUnregisterModuleResources(module);
}

}  // namespace
