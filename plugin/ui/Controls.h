// plugin/ui/Controls.h
// Control objects bound to a dialog's control id. Each is a thin wrapper over the control's
// window messages, sent with SendMessage: called from a thread other than the dialog's (a
// worker), the call waits until the dialog's thread has carried it out. An unbound object or a
// destroyed control makes every call do nothing and return 0 / empty.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

class CControl {
 public:
  CControl() : m_hWnd(NULL) {}
  // Binds to control id of dialog; FALSE when there is no such control.
  BOOL Bind(HWND dialog, int id);
  void Attach(HWND hwnd) { m_hWnd = hwnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  BOOL EnableWindow(BOOL enable);  // returns whether the control was disabled before
  BOOL ShowWindow(int cmdShow);    // returns whether the control was visible before

 protected:
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  HWND m_hWnd;
};

// Labels, buttons and edits need nothing beyond the base.
class CStatic : public CControl {};
class CButton : public CControl {};
class CEdit : public CControl {};

class CProgressCtrl : public CControl {
 public:
  void SetRange32(int lower, int upper);
  int SetPos(int pos);    // previous position; the position is kept within the range
  int SetStep(int step);  // previous step
  // Posts one step and returns at once (does not wait for the dialog's thread).
  BOOL PostStepIt();
  // Posts a new position and returns at once.
  BOOL PostPos(int pos);
};

class CListCtrl : public CControl {
 public:
  // Inserts column col with title, format (LVCFMT_LEFT/CENTER/RIGHT) and width in pixels
  // (-1: a default width). Returns its index or -1.
  int InsertColumn(int col, const std::string& title, int format = LVCFMT_LEFT, int width = -1);
  DWORD SetExtendedStyle(DWORD style);  // previous extended style
  // WM_SETREDRAW: FALSE stops the list's drawing while it changes; TRUE lets it draw again and
  // redraws it whole.
  void SetRedraw(BOOL redraw);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  // Inserts a row at item (at the end when item >= the count) with column 0 text; index or -1.
  int InsertItem(int item, const std::string& text);
  // Appends a row with column 0 text; its index or -1.
  int AppendItem(const std::string& text);
  BOOL SetItemText(int item, int subItem, const std::string& text);
  // The cell's whole text, any length; empty for a missing cell.
  std::string GetItemText(int item, int subItem) const;
  int GetColumnCount() const;  // from the list's header
  int GetColumnWidth(int col) const;
  BOOL SetColumnWidth(int col, int width);
  // The width in pixels of text in the list's font; 0 when the list cannot say.
  int GetStringWidth(const std::string& text) const;
  // Title of column col, at most maxBytes bytes of it (cut at a character boundary).
  std::string GetColumnTitle(int col, int maxBytes = 255) const;
};

class CDateTimeCtrl : public CControl {
 public:
  // GDT_VALID and *time set, or GDT_NONE / GDT_ERROR.
  DWORD GetTime(SYSTEMTIME* time) const;
  BOOL SetTime(const SYSTEMTIME& time);
};

class CComboBox : public CControl {
 public:
  int AddString(const std::string& text);  // index of the new entry, or CB_ERR
  int SetCurSel(int index);                // index, or CB_ERR (also for -1: no selection)
  int GetCurSel() const;                   // CB_ERR without a selection
  int GetCount() const;
  std::string GetLBText(int index) const;  // empty for a missing entry
};
