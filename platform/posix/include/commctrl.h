// platform/posix/include/commctrl.h: the common controls the dialogs use (list in report view
// with its header, progress bar, date picker), for POSIX.
#pragma once

#include <windows.h>

// Callers set dwSize to the size of this structure and combine ICC_ bits in dwICC to name the
// control families they need.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x1
#define ICC_BAR_CLASSES 0x4
#define ICC_PROGRESS_CLASS 0x20
#define ICC_DATE_CLASSES 0x100
#define ICC_STANDARD_CLASSES 0x4000
WINUSERAPI BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

#define WC_LISTVIEWA "SysListView32"
#define WC_HEADERA "SysHeader32"
#define PROGRESS_CLASSA "msctls_progress32"
#define DATETIMEPICK_CLASSA "SysDateTimePick32"

// ---- list view ---------------------------------------------------------------------------------
#define LVS_REPORT 0x0001
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_FULLROWSELECT 0x00000020

// List messages and the date picker's DTM_ messages both count up from 0x1000, so a number such as
// 0x1001 has a meaning only together with the class of the window that receives it.
#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETSTRINGWIDTHA (LVM_FIRST + 17)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETITEM LVM_GETITEMA
#define LVM_SETITEM LVM_SETITEMA
#define LVM_INSERTITEM LVM_INSERTITEMA
#define LVM_GETCOLUMN LVM_GETCOLUMNA
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNA
#define LVM_GETITEMTEXT LVM_GETITEMTEXTA
#define LVM_SETITEMTEXT LVM_SETITEMTEXTA

#define LVCF_FMT 0x1
#define LVCF_WIDTH 0x2
#define LVCF_TEXT 0x4
#define LVCF_SUBITEM 0x8
#define LVCFMT_LEFT 0x0
#define LVCFMT_RIGHT 0x1
#define LVCFMT_CENTER 0x2
#define LVIF_TEXT 0x1

// The LVCF_ bits in mask say which members count, both when a column is inserted and when it is
// read. For a read, pszText and cchTextMax describe the caller's buffer, and that size includes
// the terminating zero.
typedef struct tagLVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
} LVCOLUMNA, *LPLVCOLUMNA;

// iItem is the 0-based row and iSubItem the column, with 0 for the row's own label.
// LVM_GETITEMTEXTA and LVM_SETITEMTEXTA take the row from wParam instead and ignore iItem.
typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
} LVITEMA, *LPLVITEMA;
typedef LVCOLUMNA LVCOLUMN;
typedef LVITEMA LVITEM;

// ---- header
// --------------------------------------------------------------------------------------
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_GETITEMA (HDM_FIRST + 3)
#define HDI_WIDTH 0x1
#define HDI_TEXT 0x2
#define HDI_FORMAT 0x4
typedef struct _HD_ITEMA {
  UINT mask;
  int cxy;
  LPSTR pszText;
  void* hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
  UINT type;
  void* pvFilter;
  UINT state;
} HDITEMA, *LPHDITEMA;

// ---- progress bar ------------------------------------------------------------------------------
#define PBS_SMOOTH 0x01
// ProgressProc recognises this family by range, from PBM_SETRANGE to PBM_GETSTEP, so a message
// added outside those two ends goes to the default procedure unless that test is widened too.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_GETSTEP (WM_USER + 13)
typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// ---- date picker -------------------------------------------------------------------------------
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_RIGHTALIGN 0x0020
#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define GDT_ERROR -1
#define GDT_VALID 0
#define GDT_NONE 1
// The subtraction wraps in unsigned arithmetic, since notification codes are unsigned yet negative
// by convention: DTN_DATETIMECHANGE reads as -759 when taken as a signed int.
#define DTN_FIRST2 (0U - 753U)
#define DTN_DATETIMECHANGE (DTN_FIRST2 - 6)
// nmhdr has to stay first, because a WM_NOTIFY receiver gets a pointer to an NMHDR and casts it to
// this type once the code matches.
typedef struct tagNMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;
  SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;
