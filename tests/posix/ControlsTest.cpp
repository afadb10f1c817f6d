// tests/posix/ControlsTest.cpp: the standard controls' state and messages, through the control
// objects and through the raw messages a driver sends.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "Gbk.h"
#include "TestSupport.h"
#include "resource.h"
#include "ui/Controls.h"

using tdvtest::Gbk;

namespace {

// Creates a real dialog from the IDD_DATA_ZIVIVED template and checks how its list, progress bar,
// combo box, date picker and edit field store and return their state. The fixture binds one
// control object to each of these child windows, and the tests then mix calls on the objects with
// raw messages to the same handles, so both routes must agree. The dialog procedure handles
// nothing, which leaves the controls' own behaviour as the thing observed. The dialog belongs to
// the test's thread, so posted messages take effect only when that thread pumps.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class ControlsTest : public ::testing::Test {
 protected:
  // Resources are registered before the template bytes are looked up. A failing ASSERT here makes
  // the test framework skip the test body, so the tests can rely on five bound controls.
  void SetUp() override {
    twtest::RegisterResources();
    const void* bytes = twtest::DialogBytes(twtest::ModuleHandle(), IDD_DATA_ZIVIVED, nullptr);
    m_dialog = CreateDialogIndirectParamA(
        twtest::ModuleHandle(), static_cast<LPCDLGTEMPLATEA>(bytes), NULL, PlainDialogProc, 0);
    ASSERT_NE(m_dialog, nullptr);
    ASSERT_TRUE(m_list.Bind(m_dialog, IDC_LIST_RESULT));
    ASSERT_TRUE(m_progress.Bind(m_dialog, IDC_PROGRESS));
    ASSERT_TRUE(m_combo.Bind(m_dialog, IDC_SCOPE));
    ASSERT_TRUE(m_date.Bind(m_dialog, IDC_DATE));
    ASSERT_TRUE(m_edit.Bind(m_dialog, IDC_STOCK_CODE));
  }
  // Destroying the dialog destroys its child controls too. The pump afterwards drains what is
  // still queued, so that no message leaks into the next test.
  void TearDown() override {
    DestroyWindow(m_dialog);
    twtest::Pump();
  }
  HWND m_dialog = NULL;
  CListCtrl m_list;
  CProgressCtrl m_progress;
  CComboBox m_combo;
  CDateTimeCtrl m_date;
  CEdit m_edit;
};

TEST_F(ControlsTest, ListColumnsAndHeader) {
  const char* titles[] = {"序号", "+Top", "-Top", "+Low", "-Low"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(m_list.InsertColumn(i, Gbk(titles[i]), LVCFMT_CENTER, i == 0 ? 70 : 185), i);
  m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  EXPECT_EQ(SendMessageA(m_list.GetSafeHwnd(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
            LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  EXPECT_EQ(m_list.GetColumnCount(), 5);
  HWND header = reinterpret_cast<HWND>(SendMessageA(m_list.GetSafeHwnd(), LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(GetParent(header), m_list.GetSafeHwnd());
  EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m_list.GetColumnTitle(i), Gbk(titles[i]));
    char text[64];
    // The mask selects which fields the header fills in. The text goes into the caller's buffer,
    // whose size is passed along.
    HDITEMA item = {};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    ASSERT_TRUE(SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::string(text), Gbk(titles[i]));
    EXPECT_EQ(item.cxy, i == 0 ? 70 : 185);
    EXPECT_EQ(item.fmt, LVCFMT_CENTER);
  }
  // Valid indexes are 0 to 4, so 5 is the first one past the end and gives an empty title.
  EXPECT_EQ(m_list.GetColumnTitle(5), "");
  // The title takes 4 bytes in GBK. A limit of 3 would split the second character, so only the
  // first 2 bytes come back.
  EXPECT_EQ(m_list.GetColumnTitle(0, 3), Gbk("序"));  // cut at a character boundary
}

TEST_F(ControlsTest, ListRowsAndCells) {
  for (int i = 0; i < 3; ++i) m_list.InsertColumn(i, "c", LVCFMT_LEFT, 50);
  EXPECT_EQ(m_list.AppendItem(Gbk("1日涨跌幅")), 0);
  EXPECT_EQ(m_list.AppendItem(""), 1);
  // The empty row appended as row 1 becomes row 2. With the next insert the order is: the first
  // text, "middle", the empty row, "last".
  EXPECT_EQ(m_list.InsertItem(1, "middle"), 1);  // rows after it move down
  EXPECT_EQ(m_list.InsertItem(99, "last"), 3);   // past the end: appended
  EXPECT_EQ(m_list.GetItemCount(), 4);
  // Well over 5000 bytes, so reading the cell back must not depend on a small fixed buffer. The
  // double-byte tail shows that the end survives.
  std::string longText(5000, 'x');
  longText += Gbk("甲-乙(0.873215)");
  EXPECT_TRUE(m_list.SetItemText(2, 1, longText));
  EXPECT_TRUE(m_list.SetItemText(0, 2, Gbk("甲-乙;丙-丁;")));
  // Three columns and four rows exist, so column 3 and row 4 are each the first invalid index.
  EXPECT_FALSE(m_list.SetItemText(0, 3, "no such column"));
  EXPECT_FALSE(m_list.SetItemText(4, 0, "no such row"));

  // Besides the stored texts, the table reads a cell that was never set (1,2), a missing column
  // (0,7) and a missing row (9,0). All three read as an empty string.
  struct Cell {
    int row, col;
    std::string text;
  } cells[] = {
      {0, 0, Gbk("1日涨跌幅")},    {1, 0, "middle"}, {2, 0, ""}, {3, 0, "last"}, {2, 1, longText},
      {0, 2, Gbk("甲-乙;丙-丁;")}, {1, 2, ""},       {0, 7, ""}, {9, 0, ""},
  };
  for (const Cell& c : cells)
    EXPECT_EQ(m_list.GetItemText(c.row, c.col), c.text) << c.row << "," << c.col;

  // The raw message copies what fits, whole characters only, and says how much.
  char small[3];
  // Three bytes leave two for text beside the terminator. "1" uses one of them and the next
  // character needs two, so the copy stops after one byte and the result is 1.
  LVITEMA it = {};
  it.iSubItem = 0;
  it.pszText = small;
  it.cchTextMax = sizeof(small);
  EXPECT_EQ(SendMessageA(m_list.GetSafeHwnd(), LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&it)),
            1);
  EXPECT_EQ(std::string(small), "1");

  EXPECT_TRUE(m_list.DeleteAllItems());
  EXPECT_EQ(m_list.GetItemCount(), 0);
  // Clearing the rows leaves the columns in place, so a list can be refilled without building its
  // header again.
  EXPECT_EQ(m_list.GetColumnCount(), 3);
}

TEST_F(ControlsTest, ProgressRangesAndPositions) {
  struct Case {
    const char* name;
    int lower, upper;
    bool range32;
    int pos;
    int expectLower, expectUpper, expectPos;
  } cases[] = {
      {"32-bit range into the millions", 0, 5000000, true, 4000000, 0, 5000000, 4000000},
      {"16-bit range is taken modulo 65536", 0, 70003, false, 5000, 0, 70003 - 65536, 4467},
      {"16-bit range within its limits", 0, 40000, false, 39999, 0, 40000, 39999},
      {"position above the range stays at its end", 0, 4, true, 9, 0, 4, 4},
      {"position below the range stays at its start", 10, 20, true, -3, 10, 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one bar, so each starts from the same range and position, and no result can
    // be left over from the case before.
    m_progress.SetRange32(0, 100);
    m_progress.SetPos(0);
    if (c.range32)
      m_progress.SetRange32(c.lower, c.upper);
    else
      SendMessageA(m_progress.GetSafeHwnd(), PBM_SETRANGE, 0,
                   MAKELPARAM(static_cast<WORD>(c.lower), static_cast<WORD>(c.upper)));
    // The position is set after the range because it is clamped to the range in force. In the
    // second case 70003 is cut to a WORD, 70003 - 65536 = 4467, and the position 5000 ends at
    // 4467.
    m_progress.SetPos(c.pos);
    // Impossible start values, so a range query that fills in nothing cannot pass.
    int lo = -1, hi = -1;
    twtest::ProgressRange(m_progress.GetSafeHwnd(), lo, hi);
    EXPECT_EQ(lo, c.expectLower);
    EXPECT_EQ(hi, c.expectUpper);
    EXPECT_EQ(twtest::ProgressPos(m_progress.GetSafeHwnd()), c.expectPos);
    // PBM_GETRANGE picks the limit by its wParam: TRUE returns the lower one and FALSE the upper
    // one.
    EXPECT_EQ(SendMessageA(m_progress.GetSafeHwnd(), PBM_GETRANGE, TRUE, 0), c.expectLower);
    EXPECT_EQ(SendMessageA(m_progress.GetSafeHwnd(), PBM_GETRANGE, FALSE, 0), c.expectUpper);
  }
}

TEST_F(ControlsTest, ProgressSteps) {
  m_progress.SetRange32(0, 10);
  m_progress.SetPos(0);
  EXPECT_EQ(m_progress.SetStep(3), 10);  // the previous step: the control's default
  const HWND bar = m_progress.GetSafeHwnd();
  // PBM_STEPIT returns the position before the step, hence 0, 3 and 6 while the bar moves on to 9.
  EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 6);
  EXPECT_EQ(twtest::ProgressPos(m_progress.GetSafeHwnd()), 9);
  SendMessageA(bar, PBM_STEPIT, 0, 0);  // past the end it starts over, always within the range
  EXPECT_GE(twtest::ProgressPos(m_progress.GetSafeHwnd()), 0);
  // From 9 a step of 3 would reach 12, beyond the limit of 10. A result below 9 rules out both
  // staying put and stopping at the end.
  EXPECT_LT(twtest::ProgressPos(m_progress.GetSafeHwnd()), 9);
}

// What the worker needs. It lives on the test's stack, so the thread has to finish before the test
// function returns.
struct StepJob {
  CProgressCtrl* progress;
  int steps;
};

// PostStepIt must queue its message rather than send it. The dialog's thread is blocked in the
// wait below, and a sent message would hold the worker until that thread answered.
TEST_F(ControlsTest, PostedStepsDoNotWaitForTheDialogsThread) {
  m_progress.SetRange32(0, 1000);
  m_progress.SetPos(0);
  m_progress.SetStep(1);
  StepJob job = {&m_progress, 250};
  HANDLE t = CreateThread(
      NULL, 0,
      [](LPVOID p) -> DWORD {
        StepJob* j = static_cast<StepJob*>(p);
        for (int i = 0; i < j->steps; ++i)
          if (!j->progress->PostStepIt()) return 1;
        return 0;
      },
      &job, 0, NULL);
  // No pumping while waiting: the worker finishes all the same.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  // Starts as the failure code, so a failed query of the exit code cannot look like success.
  DWORD code = 1;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  EXPECT_EQ(code, 0u);
  // Still 0, because the 250 steps are only queued. The pump then carries them out one by one, and
  // 250 steps of 1 stay inside the range of 1000.
  EXPECT_EQ(twtest::ProgressPos(m_progress.GetSafeHwnd()), 0);
  twtest::Pump();
  EXPECT_EQ(twtest::ProgressPos(m_progress.GetSafeHwnd()), 250);
}

TEST_F(ControlsTest, ComboEntriesAndSelection) {
  EXPECT_EQ(m_combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(m_combo.AddString(Gbk("全部")), 0);
  EXPECT_EQ(m_combo.AddString(Gbk("个股")), 1);  // not sorted: in the order added
  EXPECT_EQ(m_combo.GetCount(), 2);
  EXPECT_EQ(m_combo.SetCurSel(1), 1);
  EXPECT_EQ(m_combo.GetLBText(1), Gbk("个股"));
  EXPECT_EQ(m_combo.GetWindowText(), Gbk("个股"));
  // Index 2 is one past the last entry. The object gives an empty text for it, while the raw
  // length message reports CB_ERR for an invalid index.
  EXPECT_EQ(m_combo.GetLBText(2), "");
  EXPECT_EQ(SendMessageA(m_combo.GetSafeHwnd(), CB_GETLBTEXTLEN, 5, 0), CB_ERR);
  EXPECT_EQ(m_combo.SetCurSel(2), CB_ERR);
  EXPECT_EQ(m_combo.GetCurSel(), CB_ERR);  // an invalid index clears the selection
  EXPECT_EQ(m_combo.GetWindowText(), "");
  SendMessageA(m_combo.GetSafeHwnd(), CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(m_combo.GetCount(), 0);
}

// A refused date must leave the stored one untouched, so a valid date is set first and read back
// after all the refusals.
TEST_F(ControlsTest, DatePickerKeepsValidDatesOnly) {
  SYSTEMTIME good = {};
  good.wYear = 2026;
  good.wMonth = 12;
  good.wDay = 22;
  ASSERT_TRUE(m_date.SetTime(good));
  struct Case {
    // In order: 29 February in a common year, month 13, 31 April, month 0, and a year before 1601,
    // where SYSTEMTIME years begin.
    WORD year, month, day;
  } invalid[] = {{2025, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 0, 10}, {1500, 1, 1}};
  for (const Case& c : invalid) {
    SYSTEMTIME st = {};
    st.wYear = c.year;
    st.wMonth = c.month;
    st.wDay = c.day;
    EXPECT_FALSE(m_date.SetTime(st)) << c.year << "-" << c.month << "-" << c.day;
  }
  SYSTEMTIME leap = {};
  leap.wYear = 2024;
  leap.wMonth = 2;
  leap.wDay = 29;
  // GDT_NONE asks for no date at all. It is refused although the structure holds a valid day, so
  // the picker keeps 2026-12-22.
  EXPECT_FALSE(SendMessageA(m_date.GetSafeHwnd(), DTM_SETSYSTEMTIME, GDT_NONE,
                            reinterpret_cast<LPARAM>(&leap)));
  SYSTEMTIME now;
  ASSERT_EQ(m_date.GetTime(&now), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(now.wYear, 2026);
  EXPECT_EQ(now.wMonth, 12);
  EXPECT_EQ(now.wDay, 22);
  // The weekday was left at 0 when the date was set, so the picker must have worked it out from
  // year, month and day.
  EXPECT_EQ(now.wDayOfWeek, 2);  // a Tuesday
  ASSERT_TRUE(m_date.SetTime(leap));
  ASSERT_EQ(m_date.GetTime(&now), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(now.wDay, 29);
  EXPECT_EQ(now.wDayOfWeek, 4);  // a Thursday
}

TEST_F(ControlsTest, EditTextAndReadOnly) {
  // Read-only is visible as a bit of the window style, so the message and the style have to change
  // together.
  EXPECT_FALSE(GetWindowLongPtrA(m_edit.GetSafeHwnd(), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(SendMessageA(m_edit.GetSafeHwnd(), EM_SETREADONLY, TRUE, 0));
  EXPECT_TRUE(GetWindowLongPtrA(m_edit.GetSafeHwnd(), GWL_STYLE) & ES_READONLY);
  SendMessageA(m_edit.GetSafeHwnd(), EM_SETREADONLY, FALSE, 0);
  EXPECT_FALSE(GetWindowLongPtrA(m_edit.GetSafeHwnd(), GWL_STYLE) & ES_READONLY);

  std::string path = Gbk("/数据/导出/");
  m_edit.SetWindowText(path);
  EXPECT_EQ(m_edit.GetWindowText(), path);
  EXPECT_EQ(GetWindowTextLengthA(m_edit.GetSafeHwnd()), static_cast<int>(path.size()));
  // Four bytes remain beside the terminator. "/" and the first character use three, and the next
  // one would need five in all.
  char small[5];
  EXPECT_EQ(GetWindowTextA(m_edit.GetSafeHwnd(), small, sizeof(small)),
            3);  // "/数", not half of 据
  EXPECT_EQ(std::string(small), Gbk("/数"));
  m_edit.EnableWindow(FALSE);
  EXPECT_FALSE(IsWindowEnabled(m_edit.GetSafeHwnd()));
  EXPECT_TRUE(m_edit.EnableWindow(TRUE));  // it was disabled
}

// Control objects without a window answer with their failure or empty values instead of reaching
// for a null handle. Binding to an id that the dialog lacks fails in the same way.
TEST_F(ControlsTest, UnboundObjectsDoNothing) {
  CListCtrl list;
  CProgressCtrl progress;
  CComboBox combo;
  EXPECT_EQ(list.AppendItem("x"), -1);
  EXPECT_EQ(list.GetItemText(0, 0), "");
  EXPECT_EQ(list.GetColumnCount(), 0);
  EXPECT_FALSE(progress.PostStepIt());
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(combo.AddString("x"), CB_ERR);
  EXPECT_FALSE(list.Bind(m_dialog, 4711));
}

}  // namespace
