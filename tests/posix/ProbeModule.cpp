// tests/posix/ProbeModule.cpp: a module with one function, loaded and unloaded by ModulesTest.
extern "C" __attribute__((visibility("default"))) int TwProbe() { return 7; }
