// plugin/shell/Settings.h
// The one setting of the module: the host modules it requires, three file names. Set at build
// time with -DTDV_REQUIRED_MODULES="a;b;c" (see README); these are the defaults.
#pragma once

#ifndef TDV_REQUIRED_MODULE_1
#define TDV_REQUIRED_MODULE_1 "TesselGoods.dll"
#endif
#ifndef TDV_REQUIRED_MODULE_2
#define TDV_REQUIRED_MODULE_2 "TesselCategory.dll"
#endif
#ifndef TDV_REQUIRED_MODULE_3
#define TDV_REQUIRED_MODULE_3 "TesselResource.dll"
#endif
