// tests/posix/DialogTest.cpp: the modeless-dialog base class over the window layer, driven the way
// the host and a Windows test drive the dialogs.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Gbk.h"
#include "TestSupport.h"
#include "resource.h"
#include "ui/Controls.h"
#include "ui/Dialog.h"
#include "ui/WorkerThread.h"

using tdvtest::Gbk;

namespace {

// Drives a recording subclass of the modeless dialog through creation, keys, clicks, notices, data
// exchange and destruction, and checks which hooks run and in what order. Each hook appends an
// Event and most then call the base class, so the log shows the path from a window message to a
// handler. Creation takes its templates from a global resource service that the fixture sets
// before each test and clears after the dialog is gone. The last tests change the dialog from a
// worker thread, which works only while the dialog's own thread waits in a way that lets sent
// messages through.
struct Event {
  std::string what;
  int id;
  int code;
};

// The resource service the test dialogs are created from (the plug-in passes the host's).
IResourceService* g_resources = nullptr;

class CTestDialog : public CModelessDialog {
 public:
  // Supplies the service and module, so that tests name only a template and a parent. Setting
  // g_resources to null beforehand is how a missing service is tested.
  BOOL Create(int templateId, HWND parent) {
    return CModelessDialog::Create(g_resources, twtest::ModuleHandle(), templateId, parent);
  }
  // The hooks' log in call order. After a successful Create, entry 0 is "init", and tests index
  // the later entries from there.
  std::vector<Event> events;
  int textChanges = 0;
  std::string code;
  std::string scope;
  SYSTEMTIME date = {};
  // What OnNotify returns. A test sets it to see the same value come back from the WM_NOTIFY it
  // sends.
  LRESULT notifyResult = 0;
  HWND controlAtDestroy = NULL;
  HWND hwndAtInit = NULL;
  SYSTEMTIME dateAtNotice = {};
  CComboBox m_scope;
  CProgressCtrl m_progress;
  CStatic m_status;

 protected:
  // The base call comes first because it runs the data exchange that binds m_scope. Before that
  // the combo object has no window, and adding strings to it would fail.
  BOOL OnInitDialog() override {
    hwndAtInit = m_hWnd;
    events.push_back({"init", 0, 0});
    BOOL r = CModelessDialog::OnInitDialog();
    m_scope.AddString(Gbk("全部"));
    m_scope.AddString(Gbk("个股"));
    m_scope.SetCurSel(0);
    return r;
  }
  void OnCommand(int id, int code) override {
    // An edit reports every text change; kept apart from the commands the tests look at.
    if (code == EN_UPDATE || code == EN_CHANGE) {
      // Adds 1 for EN_CHANGE and 0 for EN_UPDATE, so a change that reports both is counted once.
      textChanges += code == EN_CHANGE;
      return;
    }
    events.push_back({"command", id, code});
    // The base class turns IDOK and IDCANCEL into OnOK and OnCancel, which is why "command"
    // precedes "ok" or "cancel" in the log.
    CModelessDialog::OnCommand(id, code);
  }
  LRESULT OnNotify(int id, NMHDR* header) override {
    events.push_back({"notify", id, static_cast<int>(header->code)});
    if (header->code == DTN_DATETIMECHANGE) {
      // Reads the picker itself rather than the notice, which shows that the control already holds
      // the new date while the notice is being handled.
      CDateTimeCtrl picker;
      picker.Bind(m_hWnd, id);
      picker.GetTime(&dateAtNotice);
    }
    return notifyResult;
  }
  LRESULT OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM) override {
    events.push_back({"registered", static_cast<int>(msg), static_cast<int>(wParam)});
    // The offset makes the result depend on wParam, so a sender can tell this handler's answer
    // from a default 0: wParam 1 gives 101.
    return 100 + static_cast<LRESULT>(wParam);
  }
  void OnOK() override {
    events.push_back({"ok", 0, 0});
    CModelessDialog::OnOK();
  }
  void OnCancel() override {
    events.push_back({"cancel", 0, 0});
    CModelessDialog::OnCancel();
  }
  void OnDestroy() override {
    events.push_back({"destroy", 0, 0});
    // Looks a control up during destruction, so the test can check that children still exist when
    // this hook runs.
    controlAtDestroy = GetDlgItem(IDC_LIST_RESULT);
  }
  // One routine serves both directions: save TRUE copies the controls into the members, FALSE the
  // members into the controls. The control objects are bound first, in either direction.
  void DoDataExchange(bool save) override {
    DdxControl(IDC_SCOPE, m_scope);
    DdxControl(IDC_PROGRESS, m_progress);
    DdxControl(IDC_STATUS, m_status);
    DdxText(save, IDC_STOCK_CODE, code);
    DdxCBString(save, IDC_SCOPE, scope);
    // Year 0 marks a date that the test did not set. Skipping it leaves the picker alone instead
    // of offering it an invalid date.
    if (date.wYear) DdxDateTime(save, IDC_DATE, date);
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    twtest::RegisterResources();
    g_resources = &m_service;
  }
  // The window goes first and the queue is drained while the dialog object still exists.
  // Destroying a dialog that was never created just returns FALSE.
  void TearDown() override {
    m_dialog.DestroyWindow();
    twtest::Pump();
    g_resources = nullptr;
  }
  // Runs this thread's message loop once over what is queued, with the dialog manager.
  void PumpDialog() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      // The dialog manager needs the top-level window, while a key message is addressed to a
      // child. Messages without a window give no root and are dispatched normally.
      HWND root = GetAncestor(msg.hwnd, GA_ROOT);
      // A message that the dialog manager has used must not be dispatched again, or Enter and
      // Escape would be handled twice.
      if (root && IsDialogMessageA(root, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  int Count(const char* what) const {
    int n = 0;
    // Compares the text, since e.what is a std::string, and adds 1 for each match.
    for (const Event& e : m_dialog.events) n += e.what == what;
    return n;
  }
  // Declared before m_dialog and so destroyed after it, which keeps the service alive for as long
  // as the dialog object exists.
  twtest::FakeResourceService m_service;
  CTestDialog m_dialog;
};

TEST_F(DialogTest, CreateFailsWithoutServiceOrTemplate) {
  g_resources = nullptr;
  EXPECT_FALSE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  EXPECT_EQ(m_dialog.GetSafeHwnd(), nullptr);
  g_resources = &m_service;
  EXPECT_FALSE(m_dialog.Create(4711, NULL));
  EXPECT_EQ(m_dialog.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(m_dialog.events.empty());
  // #32770 is the system's dialog class. Finding none with this title shows that the failed
  // attempts left no window behind.
  EXPECT_EQ(FindWindowA("#32770", Gbk("数据分析").c_str()), nullptr);
}

TEST_F(DialogTest, CreateRunsInitDialogAndStartsHidden) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  HWND hwnd = m_dialog.GetSafeHwnd();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(m_dialog.hwndAtInit, hwnd);
  // Nothing but "init" may be logged by creation. Text changes caused by the first exchange are
  // kept out of the log by OnCommand.
  ASSERT_EQ(m_dialog.events.size(), 1u);
  EXPECT_EQ(m_dialog.events[0].what, "init");
  EXPECT_FALSE(IsWindowVisible(m_dialog.GetSafeHwnd()));
  EXPECT_EQ(FindWindowA("#32770", Gbk("数据分析").c_str()), hwnd);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE),
            reinterpret_cast<LONG_PTR>(twtest::ModuleHandle()));
  m_dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(m_dialog.GetSafeHwnd()));
  EXPECT_FALSE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));  // one window per object
}

TEST_F(DialogTest, KeysAndCloseBoxReachTheHandlers) {
  // handler is the hook expected after the command, or null where the command belongs to an
  // ordinary button and neither OnOK nor OnCancel may run.
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wParam;
    int dialog;
    const char* handler;
    int commandId;
  } cases[] = {
      {"Enter presses the default button", WM_KEYDOWN, VK_RETURN, IDD_DATA_ZIVIVED, nullptr,
       IDC_COMPUTE},
      {"Enter in the export dialog is OK", WM_KEYDOWN, VK_RETURN, IDD_OUTPUT, "ok", IDOK},
      {"Escape is the cancel command", WM_KEYDOWN, VK_ESCAPE, IDD_DATA_ZIVIVED, "cancel", IDCANCEL},
      {"the close box is the cancel command", WM_SYSCOMMAND, SC_CLOSE, IDD_DATA_ZIVIVED, "cancel",
       IDCANCEL},
      {"WM_CLOSE is the cancel command", WM_CLOSE, 0, IDD_OUTPUT, "cancel", IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog for each case, so that its log starts with "init" and the command is always
    // entry 1.
    CTestDialog dialog;
    ASSERT_TRUE(dialog.Create(c.dialog, NULL));
    dialog.ShowWindow(SW_SHOW);
    // Keys go to the first child control, as they would to a focused control, and PumpDialog finds
    // the dialog from there. The close messages go to the dialog itself.
    HWND target =
        c.msg == WM_KEYDOWN ? GetWindow(dialog.GetSafeHwnd(), GW_CHILD) : dialog.GetSafeHwnd();
    PostMessageA(target, c.msg, c.wParam, 0);
    PumpDialog();
    std::vector<std::string> seen;
    for (const Event& e : dialog.events) seen.push_back(e.what);
    ASSERT_GE(dialog.events.size(), 2u);
    EXPECT_EQ(dialog.events[1].what, "command");
    EXPECT_EQ(dialog.events[1].id, c.commandId);
    EXPECT_EQ(dialog.events[1].code, BN_CLICKED);
    if (c.handler) {
      ASSERT_EQ(dialog.events.size(), 3u);
      EXPECT_EQ(dialog.events[2].what, c.handler);
    } else {
      EXPECT_EQ(dialog.events.size(), 2u);
    }
    // The default endings of a modeless dialog hide it and keep the window.
    EXPECT_EQ(IsWindowVisible(dialog.GetSafeHwnd()) != FALSE, c.handler == nullptr);
    EXPECT_TRUE(IsWindow(dialog.GetSafeHwnd()));
    dialog.DestroyWindow();
  }
}

TEST_F(DialogTest, DisabledButtonsTakeNoClicks) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  HWND hwnd = m_dialog.GetSafeHwnd();
  // This first click shows that the button works, so the unchanged count at the end really is due
  // to the disabling.
  SendMessageA(GetDlgItem(hwnd, IDC_EXPORT), BM_CLICK, 0, 0);
  ASSERT_EQ(Count("command"), 1);
  EXPECT_EQ(m_dialog.events.back().id, IDC_EXPORT);
  EnableWindow(GetDlgItem(hwnd, IDC_EXPORT), FALSE);
  SendMessageA(GetDlgItem(hwnd, IDC_EXPORT), BM_CLICK, 0, 0);
  EnableWindow(GetDlgItem(hwnd, IDC_COMPUTE), FALSE);
  // Enter would press the default button, IDC_COMPUTE, which is now disabled. Neither this key nor
  // the second click may add a command.
  PostMessageA(GetDlgItem(hwnd, IDC_LIST_RESULT), WM_KEYDOWN, VK_RETURN, 0);
  PumpDialog();
  EXPECT_EQ(Count("command"), 1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_COMPUTE)));
}

TEST_F(DialogTest, ComboSelectionNoticeComesFromTheDriver) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  HWND combo = m_dialog.GetDlgItem(IDC_SCOPE);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(Count("command"), 0);  // selecting alone sends no notice
  // A driver repeats what the combo sends after a user's choice: the control id in the low word,
  // the notice code in the high word and the control's handle as lParam.
  SendMessageA(m_dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_SCOPE, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  ASSERT_EQ(Count("command"), 1);
  EXPECT_EQ(m_dialog.events.back().id, IDC_SCOPE);
  EXPECT_EQ(m_dialog.events.back().code, CBN_SELCHANGE);
  m_dialog.UpdateData(TRUE);
  EXPECT_EQ(m_dialog.scope, Gbk("个股"));
  char text[32];
  // The length excludes the terminator, hence the extra byte: a 4-byte text needs a buffer of 5.
  std::vector<char> buffer(SendMessageA(combo, CB_GETLBTEXTLEN, 0, 0) + 1);
  SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
  EXPECT_EQ(std::string(buffer.data()), Gbk("全部"));
  GetWindowTextA(combo, text, sizeof(text));
  EXPECT_EQ(std::string(text), Gbk("个股"));
}

TEST_F(DialogTest, DatePickerNoticeComesFromTheDriver) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  HWND picker = m_dialog.GetDlgItem(IDC_DATE);
  SYSTEMTIME st = {};
  st.wYear = 2024;
  st.wMonth = 5;
  st.wDay = 6;
  ASSERT_TRUE(SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
  // Setting the date by message is silent. A driver has to send the notice itself, as the code
  // below does.
  EXPECT_EQ(Count("notify"), 0);
  NMDATETIMECHANGE notice = {};
  notice.nmhdr.hwndFrom = picker;
  notice.nmhdr.idFrom = IDC_DATE;
  notice.nmhdr.code = DTN_DATETIMECHANGE;
  notice.dwFlags = GDT_VALID;
  notice.st = st;
  m_dialog.notifyResult = 5;
  // The value returned by OnNotify must travel back to the sender of WM_NOTIFY.
  EXPECT_EQ(
      SendMessageA(m_dialog.GetSafeHwnd(), WM_NOTIFY, IDC_DATE, reinterpret_cast<LPARAM>(&notice)),
      5);
  ASSERT_EQ(Count("notify"), 1);
  EXPECT_EQ(m_dialog.events.back().id, IDC_DATE);
  EXPECT_EQ(static_cast<UINT>(m_dialog.events.back().code), static_cast<UINT>(DTN_DATETIMECHANGE));
  EXPECT_EQ(m_dialog.dateAtNotice.wYear, 2024);
  EXPECT_EQ(m_dialog.dateAtNotice.wMonth, 5);
  EXPECT_EQ(m_dialog.dateAtNotice.wDay, 6);
  EXPECT_EQ(m_dialog.dateAtNotice.wDayOfWeek, 1);  // a Monday
}

TEST_F(DialogTest, RegisteredMessagesReachTheirHandler) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  UINT showList = RegisterWindowMessageA("SHOW_LIST");
  // A sent message is handled before SendMessageA returns, so the result is 100 + 1 = 101. The
  // posted one below waits for the pump and its result is lost.
  EXPECT_EQ(SendMessageA(m_dialog.GetSafeHwnd(), showList, 1, 0), 101);
  PostMessageA(m_dialog.GetSafeHwnd(), showList, 0, 0);
  PumpDialog();
  ASSERT_EQ(Count("registered"), 2);
  EXPECT_EQ(static_cast<UINT>(m_dialog.events[1].id), showList);
  EXPECT_EQ(m_dialog.events[1].code, 1);
  EXPECT_EQ(m_dialog.events[2].code, 0);
  // Ordinary application messages are not registered ones.
  SendMessageA(m_dialog.GetSafeHwnd(), WM_APP + 5, 0, 0);
  EXPECT_EQ(Count("registered"), 2);
}

TEST_F(DialogTest, DestroyRunsOnDestroyWithTheControlsStillThere) {
  ASSERT_TRUE(m_dialog.Create(IDD_OUTPUT, NULL));
  // An object that already has a window refuses a second Create and keeps the first window.
  ASSERT_TRUE(m_dialog.Create(IDD_OUTPUT, NULL) == FALSE);
  CTestDialog second;
  ASSERT_TRUE(second.Create(IDD_DATA_ZIVIVED, NULL));
  HWND hwnd = second.GetSafeHwnd();
  HWND list = second.GetDlgItem(IDC_LIST_RESULT);
  EXPECT_TRUE(second.DestroyWindow());
  // The lookup inside OnDestroy returned the same handle as before, so the children were still
  // there. After the call, dialog and children are gone and the object's handle is null.
  EXPECT_EQ(second.controlAtDestroy, list);
  EXPECT_EQ(second.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindow(list));
  EXPECT_FALSE(second.DestroyWindow());
  // Binding a control object to a destroyed dialog leaves it inert.
  CProgressCtrl progress;
  EXPECT_FALSE(progress.Bind(hwnd, IDC_PROGRESS));
  EXPECT_EQ(progress.SetPos(5), 0);
}

TEST_F(DialogTest, DataExchangeBothWays) {
  // The members are set before Create because the exchange during initialisation already copies
  // them to the controls. The non-zero year also switches the date exchange on.
  m_dialog.date.wYear = 2023;
  m_dialog.date.wMonth = 12;
  m_dialog.date.wDay = 29;
  m_dialog.code = "600000";
  m_dialog.scope = Gbk("个股");
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  // OnInitDialog filled the combo after the exchange; show the members again.
  m_dialog.UpdateData(FALSE);
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_STOCK_CODE), "600000");
  // Index 1 is the second entry added. OnInitDialog had selected entry 0, so the selection comes
  // from the UpdateData call above.
  EXPECT_EQ(SendMessageA(m_dialog.GetDlgItem(IDC_SCOPE), CB_GETCURSEL, 0, 0), 1);
  SYSTEMTIME shown;
  SendMessageA(m_dialog.GetDlgItem(IDC_DATE), DTM_GETSYSTEMTIME, 0,
               reinterpret_cast<LPARAM>(&shown));
  EXPECT_EQ(shown.wYear, 2023);
  EXPECT_EQ(shown.wMonth, 12);
  EXPECT_EQ(shown.wDay, 29);

  SetWindowTextA(m_dialog.GetDlgItem(IDC_STOCK_CODE), "000001");
  SendMessageA(m_dialog.GetDlgItem(IDC_SCOPE), CB_SETCURSEL, 0, 0);
  // The opposite direction: the controls were changed behind the members' backs, and this call
  // brings the members up to date.
  m_dialog.UpdateData(TRUE);
  EXPECT_EQ(m_dialog.code, "000001");
  EXPECT_GT(m_dialog.textChanges, 0);
  EXPECT_EQ(m_dialog.scope, Gbk("全部"));
  m_dialog.SetDlgItemText(IDC_STATUS, Gbk("涨跌幅1/2"));
  EXPECT_EQ(m_dialog.m_status.GetWindowText(), Gbk("涨跌幅1/2"));
}

TEST_F(DialogTest, CenterWindowOverTheOwnerOrTheScreen) {
  HWND main = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 1200,
                              900, NULL, NULL, NULL, NULL);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(m_dialog.Create(IDD_OUTPUT, main));
  EXPECT_EQ(GetParent(m_dialog.GetSafeHwnd()), main);
  m_dialog.CenterWindow(main);
  RECT d, m;
  GetWindowRect(m_dialog.GetSafeHwnd(), &d);
  GetWindowRect(main, &m);
  // left + right is twice the centre, which avoids a division. If the two widths differ by an odd
  // number, exact centring is impossible and the doubled values differ by 1.
  EXPECT_LE(std::abs((d.left + d.right) - (m.left + m.right)), 1);
  EXPECT_LE(std::abs((d.top + d.bottom) - (m.top + m.bottom)), 1);
  m_dialog.CenterWindow(NULL);
  GetWindowRect(m_dialog.GetSafeHwnd(), &d);
  // The screen starts at 0, so twice its centre is simply its width, and likewise its height
  // below.
  EXPECT_LE(std::abs((d.left + d.right) - GetSystemMetrics(SM_CXSCREEN)), 1);
  EXPECT_LE(std::abs((d.top + d.bottom) - GetSystemMetrics(SM_CYSCREEN)), 1);
  // Destroying the owner takes its dialogs with it.
  HWND dlg = m_dialog.GetSafeHwnd();
  EXPECT_TRUE(DestroyWindow(main));
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(m_dialog.GetSafeHwnd(), nullptr);
  EXPECT_EQ(Count("destroy"), 1);
}

// Arguments for the worker. It holds a plain window handle beside the dialog, for calls that
// bypass the control objects. The structure sits on the test's stack, so the wait must succeed
// before the test returns.
struct WorkerUpdates {
  CTestDialog* dialog;
  HWND hwnd;
  UINT endMessage;
};

// Runs on the worker thread and changes windows owned by the dialog's thread. If that thread
// waited without serving sent messages, the first update here would block both.
DWORD UpdateFromWorker(void* p) {
  WorkerUpdates* u = static_cast<WorkerUpdates*>(p);
  // Every one of these waits until the dialog's thread has carried it out.
  u->dialog->m_progress.SetRange32(0, 3000000);
  // Seven positions from 0 to 3000000 in steps of 500000. The last equals the upper limit, so it
  // is not clamped.
  for (int i = 0; i <= 3000000; i += 500000) u->dialog->m_progress.SetPos(i);
  EnableWindow(GetDlgItem(u->hwnd, IDC_DATE), FALSE);
  ShowWindow(GetDlgItem(u->hwnd, IDC_PROGRESS), SW_HIDE);
  // Posted before the last sent update, so it is queued while the dialog's thread still waits.
  PostMessageA(u->hwnd, u->endMessage, 1, 0);
  u->dialog->m_status.SetWindowText("status");
  return 0;
}

TEST_F(DialogTest, WorkerUpdatesGoThroughWhileTheDialogWaitsPumping) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  m_dialog.ShowWindow(SW_SHOW);
  WorkerUpdates u = {&m_dialog, m_dialog.GetSafeHwnd(), RegisterWindowMessageA("SHOW_LIST")};
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(UpdateFromWorker, &u));
  // Giving the dialog's window lets the wait dispatch messages posted to it as well as serve sent
  // ones.
  EXPECT_TRUE(worker.WaitPumping(10000, m_dialog.GetSafeHwnd()));
  // The end message was posted to the dialog and handled inside the wait.
  EXPECT_EQ(Count("registered"), 1);
  // The worker has ended, so its synchronous updates are complete and can be checked without
  // another pump.
  EXPECT_EQ(twtest::ProgressPos(m_dialog.m_progress.GetSafeHwnd()), 3000000);
  int lo = -1, hi = -1;
  twtest::ProgressRange(m_dialog.m_progress.GetSafeHwnd(), lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3000000);
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_STATUS), "status");
  EXPECT_FALSE(IsWindowEnabled(m_dialog.GetDlgItem(IDC_DATE)));
  EXPECT_FALSE(IsWindowVisible(m_dialog.GetDlgItem(IDC_PROGRESS)));
}

TEST_F(DialogTest, WaitWithoutWindowLeavesPostedMessagesQueued) {
  ASSERT_TRUE(m_dialog.Create(IDD_DATA_ZIVIVED, NULL));
  WorkerUpdates u = {&m_dialog, m_dialog.GetSafeHwnd(), RegisterWindowMessageA("SHOW_LIST")};
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(UpdateFromWorker, &u));
  // Without a window the wait serves only what is sent. A posted end message is then handled
  // later, by the caller's own loop, and not in the middle of the wait.
  EXPECT_TRUE(worker.WaitPumping(10000));
  EXPECT_EQ(m_dialog.GetDlgItemText(IDC_STATUS), "status");  // sent updates went through
  EXPECT_EQ(Count("registered"), 0);                         // the posted end waits in the queue
  // The message was held back, not lost: the ordinary loop delivers it exactly once.
  PumpDialog();
  EXPECT_EQ(Count("registered"), 1);
}

}  // namespace
