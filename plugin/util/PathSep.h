// plugin/util/PathSep.h
// The folder separator of the plug-in's file-system paths: '\' on Windows, '/' elsewhere.
#pragma once

#if defined(_WIN32)
#define TDV_PATH_SEP '\\'
#else
#define TDV_PATH_SEP '/'
#endif
