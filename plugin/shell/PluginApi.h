// plugin/shell/PluginApi.h
// The plug-in side of the host boundary: the exported factory, the interfaces the host calls and
// the command record handed to it. Tables of operations only: no reference counting, no virtual
// destructor, no STL type, no exception crosses them. Interfaces only ever grow at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ICommandItem;
struct IPluginHost;

// Base of the plug-in's interfaces. Called by the host on its user-interface thread.
struct IGeneric {
  // Another interface of the same object by number, or none. Numbers 0 and 1 give IPlugin.
  virtual IGeneric* GetInterface(int32_t number) = 0;
};

struct IPlugin : IGeneric {
  // Zero-terminated file names ending with a null entry; owned by the module.
  virtual const char* const* GetRequiredModules() = 0;
  // Event numbers the plug-in wants, ended by 0; owned by the module.
  virtual const int32_t* GetEventList() = 0;
  // Keeps the host's services and prepares the output folder: 1 on success, 0 on failure.
  virtual int32_t Initialize(IPluginHost* host) = 0;
  // Only 80000 has an effect: the plug-in adds its commands. The host relies on no result.
  virtual int32_t OnEvent(int32_t event) = 0;
  // Destroys the object. The host unloads the module afterwards.
  virtual void Release() = 0;
};

// Handed to the host with each command item; the host asks it for the state and runs the command.
struct ICommandItemProvider : IGeneric {
  virtual void NotifyCommandItem(intptr_t value) = 0;
  virtual void UpdateCommandState(ICommandItem* item) = 0;
  virtual void ExecuteCommand(ICommandItem* item) = 0;
};

// Command record passed by value to ICommandItemRegistry::AddCommandItem. 220 bytes,
// little-endian, zero-filled before the fields are set. The constants are passed unchanged.
struct SCommandItem {
  int32_t nStyle;      // 511
  char szText[64];     // command text, zero-terminated
  char szTip[128];     // the same text again
  int32_t nImage;      // -1
  int16_t nPlace;      // 4
  int16_t nGroup;      // 200
  int32_t nReserved1;  // 0
  int16_t nReserved2;  // 0
  int16_t nReserved3;  // 0
  int32_t nReserved4;  // 0
  int32_t nCommandId;  // 1 data analysis, 2 data export
};

static_assert(sizeof(SCommandItem) == 220, "SCommandItem is 220 bytes");
static_assert(offsetof(SCommandItem, szText) == 4, "");
static_assert(offsetof(SCommandItem, szTip) == 68, "");
static_assert(offsetof(SCommandItem, nImage) == 196, "");
static_assert(offsetof(SCommandItem, nPlace) == 200, "");
static_assert(offsetof(SCommandItem, nGroup) == 202, "");
static_assert(offsetof(SCommandItem, nReserved1) == 204, "");
static_assert(offsetof(SCommandItem, nReserved2) == 208, "");
static_assert(offsetof(SCommandItem, nReserved3) == 210, "");
static_assert(offsetof(SCommandItem, nReserved4) == 212, "");
static_assert(offsetof(SCommandItem, nCommandId) == 216, "");

// Command numbers and events the plug-in knows.
enum {
  kCommandDataAnalysis = 1,
  kCommandDataExport = 2,
  kEventStartup = 26000,
  kEventAddCommands = 80000,
};

// The one exported function: version 1 and an interface number in, the new plug-in object's
// interface or none out. Resolved by name with GetProcAddress / dlsym.
#if defined(_WIN32)
#define TDV_EXPORT extern "C" __declspec(dllexport)
#else
#define TDV_EXPORT extern "C" __attribute__((visibility("default")))
#endif
typedef IGeneric* (*PFN_DllGetPluginObject2017)(int32_t version, int32_t number);
