// host/win/main_win.cpp: tessel-host.exe, the stand-in host terminal on Windows. The same
// command line as on POSIX (see Cli.h), except for the market: the Windows build keeps no store
// and reads a market bundle folder, `--market-dir DIR` (default: the host folder's market\).
//
// Text at the edges: the command line is read as UTF-16 and handed on as UTF-8; the host's file
// and folder paths are the ANSI code page's bytes (code page 936, the plug-in's own form), which
// every narrow file call takes once the C runtime's character type follows the system; output
// is UTF-8, written to a console through the console's own UTF-16 call (so it reads right in a
// console of code page 936 or 65001), to a file or pipe as the bytes themselves.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "HostPaths.h"
#include "cli/Cli.h"
#include "cli/CommandDriver.h"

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

// The length of the longest prefix of text that ends after a whole UTF-8 character (a byte that
// is no UTF-8 at all counts as whole: the conversion shows it as a replacement character).
size_t WholeCharacters(const std::string& text) {
  size_t n = text.size();
  size_t back = 0;
  while (back < 3 && back < n && (static_cast<unsigned char>(text[n - 1 - back]) & 0xC0) == 0x80)
    ++back;
  if (back == n) return n;
  const unsigned char lead = static_cast<unsigned char>(text[n - 1 - back]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? n - 1 - back : n;
}

// A console's stream: UTF-8 in, WriteConsoleW out, a line (or 4 KiB) at a time.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : m_console(console) {}
  ~ConsoleBuffer() override { Flush(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return Flush() ? 0 : c;
    m_pending.push_back(traits_type::to_char_type(c));
    if (c == '\n' && !Flush()) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    m_pending.append(s, static_cast<size_t>(n));
    const bool line = std::memchr(s, '\n', static_cast<size_t>(n)) != nullptr;
    if ((line || m_pending.size() >= 4096) && !Flush()) return 0;
    return n;
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const size_t whole = WholeCharacters(m_pending);
    if (whole == 0) return true;
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
      MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), static_cast<int>(whole), &wide[0], n);
    m_pending.erase(0, whole);
    size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      if (!WriteConsoleW(m_console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &written, nullptr) ||
          written == 0)
        return false;
      done += written;
    }
    return true;
  }

  HANDLE m_console;
  std::string m_pending;
};

// Points stream at the console behind handle when there is one; else output stays bytes.
void UseConsoleWhenThere(DWORD handle, std::ostream& stream, std::unique_ptr<ConsoleBuffer>& buf) {
  HANDLE h = GetStdHandle(handle);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !h || !GetConsoleMode(h, &mode)) return;
  // The in-place progress line clears itself with an escape sequence.
  SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  buf = std::make_unique<ConsoleBuffer>(h);
  stream.rdbuf(buf.get());
}

// A path option's value (UTF-8) in the host's own form; false with a message when the ANSI
// code page has no form for it.
bool HostFormPath(const std::string& option, const std::string& utf8, std::string& path) {
  try {
    path = tessel::PathFromCommandLine(utf8);
    return true;
  } catch (const std::exception&) {
    std::cerr << "tessel-host: " << option << ": the path " << utf8
              << " has characters code page 936 cannot write; choose another folder\n";
    return false;
  }
}

bool IsHelpWord(const std::string& word) {
  return word == "--help" || word == "-h" || word == "help";
}

// The command line as Cli takes it, --market-dir made --market, the path options in the host's
// form; then the command.
int Run() {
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
    // Options with a separate value carry it along.
    std::string value;
    bool hasValue = true;
    if (arg.size() > name.size()) {
      value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      hasValue = false;
    }
    if (name == "--market-dir") {
      if (value.empty()) {
        std::cerr << "tessel-host: option --market-dir needs a value\n";
        return 2;
      }
      if (!HostFormPath(name, value, value)) return 2;
      forwarded.push_back("--market");
      forwarded.push_back(value);
      marketGiven = true;
      continue;
    }
    // --module stays UTF-8: Cli makes it the host's form itself.
    if (name == "--host-dir" && !HostFormPath(name, value, value)) return 2;
    if (name == "--host-dir") hostDir = value;
    forwarded.push_back(name);
    if (hasValue) forwarded.push_back(value);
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

}  // namespace

int main() {
  // Narrow file names (the C runtime's, std::filesystem's) in the ANSI code page, as the
  // system's own narrow calls take them.
  std::setlocale(LC_CTYPE, "");
  // Output to a file or pipe is UTF-8 with LF line ends, byte for byte as on POSIX.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::streambuf* const out = std::cout.rdbuf();
  std::streambuf* const err = std::cerr.rdbuf();
  std::unique_ptr<ConsoleBuffer> consoleOut, consoleErr;
  UseConsoleWhenThere(STD_OUTPUT_HANDLE, std::cout, consoleOut);
  UseConsoleWhenThere(STD_ERROR_HANDLE, std::cerr, consoleErr);
  const int status = Run();
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  return status;
}
