// platform/posix/src/Modules.cpp
// Module handles over the dynamic loader: a handle is the shared object's base address; a
// reference is one dlopen of the object by its own name, given back with dlclose.
#include <windows.h>
#include <dlfcn.h>

namespace {

// The file name of the shared object at base address module, or none (also for the program).
const char* ObjectName(const void* address, void** base) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fbase || !info.dli_fname) return nullptr;
  if (!info.dli_fname[0]) return nullptr;
  // The program's own image is no module: it can be neither referenced nor unloaded.
  void* self = dlopen(nullptr, RTLD_NOW);
  void* found = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (self) dlclose(self);
  if (!found) return nullptr;
  const bool program = found == self;
  dlclose(found);
  if (program) return nullptr;
  *base = info.dli_fbase;
  return info.dli_fname;
}

}  // namespace

BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  if (!module) return FALSE;
  *module = NULL;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) return FALSE;
  void* base = nullptr;
  const char* name = ObjectName(moduleName, &base);
  if (!name) return FALSE;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) &&
      !dlopen(name, RTLD_NOW | RTLD_NOLOAD))
    return FALSE;
  *module = static_cast<HMODULE>(base);
  return TRUE;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  void* base = nullptr;
  const char* name = ObjectName(module, &base);
  if (!name || base != static_cast<void*>(module)) return FALSE;
  // One more reference to find the loader's handle, then that one and the caller's back.
  void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return FALSE;
  dlclose(handle);
  return dlclose(handle) == 0 ? TRUE : FALSE;
}
