// tests/fuzz/FuzzFiles.h
// For the targets that hand their input to code reading files: a private scratch folder (in
// /dev/shm when there is one, removed at exit), whole-file writes, and the abort that marks a
// broken promise, prefixed with the target's name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzfiles {

[[noreturn]] inline void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}

// The folder, made on first use with the given subfolders; kept until exit.
inline const std::string& Scratch(const char* target, std::initializer_list<const char*> subs) {
  namespace fs = std::filesystem;
  static std::string* made = nullptr;
  if (made) return *made;
  std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string templ = base + "/tdv-" + target + "-fuzz-XXXXXX";
  if (!mkdtemp(templ.data())) Fail(target, "no scratch folder");
  for (const char* sub : subs) fs::create_directories(templ + "/" + sub);
  made = new std::string(templ);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(*made, ec);
  });
  return *made;
}

inline void WriteFile(const char* target, const std::string& path, const uint8_t* p, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail(target, "cannot write " + path);
  if (n && std::fwrite(p, 1, n, f) != n) Fail(target, "short write " + path);
  std::fclose(f);
}

}  // namespace fuzzfiles
