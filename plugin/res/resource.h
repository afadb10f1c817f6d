// plugin/res/resource.h: numbers of the module's own resources.
#pragma once

// Numbers the module's two dialogs, their controls and one string; dialog and control numbers are
// looked up separately, so IDD_OUTPUT and IDC_DATE can both be 3004.
#define IDD_DATA_ZIVIVED 3000
#define IDD_OUTPUT 3004

#define IDC_COMPUTE 3001
#define IDC_LIST_RESULT 3002
#define IDC_PROGRESS 3003
#define IDC_DATE 3004
#define IDC_STATUS 3005
#define IDC_EXPORT 3
#define IDC_SCOPE 3007
#define IDC_STOCK_CODE 3008

#define IDC_OUT_DATE 3009
#define IDC_OUT_PATH 3010
#define IDC_OUT_CHOOSE 3011
#define IDC_OUT_PROGRESS 3012
#define IDC_OUT_STATUS 3013
#define IDC_OUT_DATE_LABEL 3014
#define IDC_OUT_PATH_LABEL 3015

#define IDS_MAIN_HOLDING 1
