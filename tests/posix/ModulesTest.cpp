// tests/posix/ModulesTest.cpp: module references as the plug-in's workers use them: taken from
// an address in the module, and given back by a thread as its very last act.
#include <windows.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {

bool ProbeLoaded() {
  void* h = dlopen(TW_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

struct ThreadStart {
  HMODULE module;
  std::atomic<bool> after{false};
};

DWORD WINAPI ReleasingThread(LPVOID parameter) {
  ThreadStart* start = static_cast<ThreadStart*>(parameter);
  FreeLibraryAndExitThread(start->module, 42);
  start->after = true;  // never reached
  return 0;
}

TEST(Modules, AThreadKeepsItsModuleLoadedUntilItsLastAct) {
  void* lib = dlopen(TW_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  void* probe = dlsym(lib, "TwProbe");
  ASSERT_NE(probe, nullptr);
  Dl_info info;
  ASSERT_TRUE(dladdr(probe, &info));

  HMODULE module = NULL;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCSTR>(probe),
                                 &module));
  EXPECT_EQ(static_cast<void*>(module), info.dli_fbase);  // the handle is the base address
  HMODULE same = NULL;
  ASSERT_TRUE(GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCSTR>(probe), &same));
  EXPECT_EQ(same, module);

  // The loader's own reference goes; the thread's keeps the module.
  ASSERT_EQ(dlclose(lib), 0);
  EXPECT_TRUE(ProbeLoaded());

  ThreadStart start;
  start.module = module;
  HANDLE thread = CreateThread(NULL, 0, &ReleasingThread, &start, 0, NULL);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_FALSE(start.after);
  EXPECT_FALSE(ProbeLoaded());
  CloseHandle(thread);
}

TEST(Modules, AddressesOutsideAnyModuleHaveNoHandle) {
  static int inProgram = 0;
  HMODULE module = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCSTR>(&inProgram), &module));
  EXPECT_EQ(module, nullptr);
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &module));
  EXPECT_FALSE(GetModuleHandleExA(0, "libc.so.6", &module));  // by name: not offered
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
