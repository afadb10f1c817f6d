// host/win/main_win.cpp: tessel-host.exe, the stand-in host terminal on Windows. The same
// command line as on POSIX (see Cli.h), except for the market: the Windows build keeps no store
// and reads a market bundle folder, `--market-dir DIR` (default: the host folder's market\).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "HostPaths.h"

namespace {

const char kWindowsNote[] =
    "\n"
    "Windows: the market is a market bundle folder (the CSV files that `market export` writes),\n"
    "read at every command; there is no store and no --market FILE.\n"
    "  --market-dir DIR  the bundle folder (default: the host folder's market\\; the default\n"
    "                    sample market is generated into it when it holds no bundle)\n"
    "  market ...        generate, import, export or describe that bundle (market --help)\n";

// The command line as UTF-8 words, whatever the ANSI code page: Cli treats its words as UTF-8.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return args;
  for (int i = 1; i < count; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, words[i], -1, &word[0], n, nullptr, nullptr);
    word.resize(std::char_traits<char>::length(word.c_str()));
    args.push_back(word);
  }
  LocalFree(words);
  return args;
}

bool IsHelpWord(const std::string& word) {
  return word == "--help" || word == "-h" || word == "help";
}

}  // namespace

int main() {
  // Terminal output is UTF-8 with LF line ends, byte for byte as on POSIX.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = Utf8Arguments();
  // --market-dir DIR becomes the store path of the portable command line; --market is refused,
  // it would name a store file the Windows build cannot read.
  std::vector<std::string> forwarded;
  bool globalHelp = false;
  bool marketGiven = false;
  std::string hostDir;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsHelpWord(arg)) {
      globalHelp = true;
      break;
    }
    if (arg.compare(0, 2, "--") != 0) break;
    std::string name = arg.substr(0, arg.find('='));
    if (name == "--market") {
      std::cerr << "tessel-host: the Windows build reads a market bundle folder: use --market-dir "
                   "DIR instead of --market FILE\n";
      return 2;
    }
    if (name == "--market-dir") {
      std::string value;
      if (arg.size() > name.size()) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      if (value.empty()) {
        std::cerr << "tessel-host: option --market-dir needs a value\n";
        return 2;
      }
      forwarded.push_back("--market");
      forwarded.push_back(value);
      marketGiven = true;
      continue;
    }
    forwarded.push_back(arg);
    // Options with a separate value carry it along unchanged.
    std::string value;
    if (arg.size() > name.size()) {
      value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
      forwarded.push_back(value);
    }
    if (name == "--host-dir") hostDir = value;
  }
  if (!marketGiven && !globalHelp) {
    // The default bundle folder lives in the host folder; without one Cli says what is wrong.
    std::string error;
    if (hostDir.empty()) hostDir = tessel::DefaultHostDir(error);
    if (!hostDir.empty()) {
      forwarded.insert(forwarded.begin(), tessel::WithTrailingSeparator(hostDir) + "market");
      forwarded.insert(forwarded.begin(), "--market");
    }
  }
  forwarded.insert(forwarded.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  try {
    int status = tessel::RunHostCommandLine(forwarded, std::cout, std::cerr);
    if (globalHelp && status == 0) std::cout << kWindowsNote;
    return tessel::CheckedExitStatus(status);
  } catch (const std::exception& e) {
    std::cerr << "tessel-host: " << e.what() << "\n";
    return 2;
  }
}
