// plugin/ui/Dialog.h
// The modeless-dialog base class of the plug-in's dialogs, in Win32 terms on every platform.
// A dialog derives from CModelessDialog, overrides the handlers it needs and binds its members
// to controls in DoDataExchange. Everything here runs on the thread that created the window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <ctime>
#include <string>

#include "shell/HostApi.h"

class CControl;

class CModelessDialog {
 public:
  CModelessDialog();
  // Destroys the window if it still exists (OnDestroy runs then, from the base's destructor,
  // so a derived dialog destroys its window in its own destructor when OnDestroy matters).
  virtual ~CModelessDialog();

  // Creates the window from dialog template templateId of module's resources, obtained from the
  // host (resources->LoadDialogTemplate(module, templateId, 0)), with parent as owner. FALSE and
  // no window when the service or the template is missing or the window cannot be created. The
  // window starts as the template says (ours: hidden).
  BOOL Create(IResourceService* resources, HINSTANCE module, int templateId, HWND parent);

  HWND GetSafeHwnd() const { return m_hWnd; }
  BOOL ShowWindow(int cmdShow);
  // Centres the window over over (its window rectangle), or over the screen when over is none
  // or not visible.
  void CenterWindow(HWND over);
  BOOL DestroyWindow();
  HWND GetDlgItem(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;

  // Data exchange: save true copies the controls into the members, false the members into the
  // controls. Returns TRUE.
  BOOL UpdateData(BOOL save);

  // The keyboard focus across a run, which disables or hides the control that has it. Before
  // the run (dialog's thread): RememberFocus notes that control. Once the inputs are back (any
  // thread; carried out on the dialog's): RestoreFocus gives the focus back to it, or to control
  // fallbackId when it cannot take it, if the focus is lost and the dialog is the active window.
  void RememberFocus();
  // After the run state is shown: notes where the system moved a focus the run hid, so that
  // RestoreFocus takes that for lost.
  void NoteRunFocus();
  void RestoreFocus(int fallbackId);

 protected:
  // WM_INITDIALOG. The default shows the members in the controls (DoDataExchange(false)) and
  // returns TRUE.
  virtual BOOL OnInitDialog();
  // WM_COMMAND from control id with notification code. The default sends IDOK / IDCANCEL
  // clicks (BN_CLICKED) to OnOK / OnCancel.
  virtual void OnCommand(int id, int code);
  // WM_NOTIFY from control id. Returns the notice's result (default 0).
  virtual LRESULT OnNotify(int id, NMHDR* header);
  // A registered message (0xC000..0xFFFF) sent or posted to the dialog window, such as
  // "SHOW_LIST" and "WM_THREAD_OUTPUT_OK". Returns the message's result (default 0).
  virtual LRESULT OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // IDOK: the default copies the controls into the members and hides the window.
  virtual void OnOK();
  // IDCANCEL (also Escape and the close box): the default hides the window, the ending of a
  // modeless dialog. The window and the object remain.
  virtual void OnCancel();
  // WM_DESTROY, while the controls still exist. Default: nothing.
  virtual void OnDestroy();
  // Binds members to controls; called by UpdateData and the default OnInitDialog.
  virtual void DoDataExchange(bool save);

  // Exchange helpers for DoDataExchange.
  void DdxControl(int id, CControl& control);               // binds the control object
  void DdxText(bool save, int id, std::string& value);      // window text (edit, label)
  void DdxCBString(bool save, int id, std::string& value);  // selected entry's text
  void DdxDateTime(bool save, int id, SYSTEMTIME& value);   // date picker
  // Date picker as calendar time (local time). When showing, 0 leaves the control unchanged.
  void DdxDateTime(bool save, int id, time_t& value);

  HWND m_hWnd;

 private:
  HWND m_hFocusBeforeRun;          // noted by RememberFocus
  HWND m_hFocusMovedByRun = NULL;  // noted by NoteRunFocus
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  CModelessDialog(const CModelessDialog&) = delete;
  CModelessDialog& operator=(const CModelessDialog&) = delete;
};
