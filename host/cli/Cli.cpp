// host/cli/Cli.cpp
#include "cli/Cli.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <system_error>

#include "HostMarket.h"
#include "HostPaths.h"
#include "HostRun.h"
#include "cli/AnalysisDriver.h"
#include "cli/CommandDriver.h"
#include "cli/ExportDriver.h"
#include "market/Dates.h"
#include "services/TextCodec.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>

#include <climits>
#endif

namespace tessel {

namespace {

// The process ends with its command: what the teardown frees (the plug-in's records, the
// store's page cache, the services) stays with the process until it exits instead of being
// handed back to the system a few pages at a time as each heap's top shrinks.
void KeepFreedMemoryToTheEnd() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

const char kUsage[] =
    "usage: tessel-host [--host-dir DIR] [--market FILE] [--module FILE] COMMAND ...\n"
    "\n"
    "Loads the plug-in module, hands it the host's services over a market, and runs its\n"
    "commands the way a person would in the terminal.\n"
    "\n"
    "commands:\n"
    "  market ...  generate, import, export or describe the market store (market --help)\n"
    "  commands    list the module's commands with their numbers and states\n"
    "  analysis    run \"数据分析\" and print its result list (analysis --help)\n"
    "  export      run \"数据导出\" and print the two files it wrote (export --help)\n"
    "\n"
    "options:\n"
    "  --host-dir DIR  the host folder handed to the plug-in; it writes its exports under\n"
    "                  DIR/Zivived/DataOutPut/ by default. Created when missing. Default:\n"
    "                  $XDG_DATA_HOME/tessel-host/, else ~/.local/share/tessel-host/\n"
    "  --market FILE   the market store (default: market.db in the host folder)\n"
    "  --module FILE   the module to load (default: TesselDataVevivud.eve beside tessel-host)\n"
    "  --help          this text; COMMAND --help tells about one command\n"
    "\n"
    "A command that needs a market and finds no store first generates the default sample market\n"
    "(about 5,300 stocks, 250 trading days) into it and says so.\n"
    "Exit status: 0 done, 1 the run reported a failure, 2 usage or input error.\n";

const char kCommandsUsage[] =
    "usage: tessel-host [global options] commands\n"
    "\n"
    "Loads the module, starts its plug-in and lists the commands it added to the host, one a\n"
    "line: the command number, its text and its state (ready or greyed).\n";

const char kAnalysisUsage[] =
    "usage: tessel-host [global options] analysis [--date YYYYMMDD] [--scope all|stock]\n"
    "                                             [--code CODE] [--save FILE] [--report FILE]\n"
    "\n"
    "Opens \"数据分析\", sets the date box to --date (a date after the latest trading day becomes\n"
    "the latest; without --date the dialog's own date, the latest trading day, stays), selects\n"
    "\"全部\" (--scope all) or \"个股\" (--scope stock), types --code into the code box and "
    "presses\n"
    "\"计算\". Progress and status go to standard error; the result list goes to standard output,\n"
    "one row a line, cells separated by tabs, the column titles first.\n"
    "\n"
    "  --date YYYYMMDD  the analysis date\n"
    "  --scope all|stock  all pairs of A-shares, or one stock against all; default: stock when\n"
    "                   --code is given, else all\n"
    "  --code CODE      the stock's code: SHHQ600000, or 600000, 600000.SH, sh600000 (typed as\n"
    "                   the host's code when exactly one goods matches; several: exit 2,\n"
    "                   naming them)\n"
    "  --save FILE      then press \"导出\" and save the list as FILE (.xls is added to a name\n"
    "                   without extension)\n"
    "  --report FILE    also write the result as one self-contained HTML page (UTF-8, opens in\n"
    "                   any browser without a network): the run, per horizon the kept\n"
    "                   coefficients as a chart and the five strongest positive and negative\n"
    "                   pairs as charts of the two stocks' 30 closes up to the date (rebased to\n"
    "                   100), the combined row's pairs and the whole list. The charts need the\n"
    "                   Debian package libjs-chart.js at build time; without it the page has the\n"
    "                   tables only, and the command says so. A pair whose names do not each name\n"
    "                   exactly one A-share is listed without a chart. The file is replaced only\n"
    "                   once the page is complete.\n"
    "\n"
    "A message box of the run is printed on standard error and answered OK; the list the dialog\n"
    "then shows (the horizon titles alone) is still printed, saved and reported, and the command\n"
    "exits with status 1.\n";

const char kExportUsage[] =
    "usage: tessel-host [global options] export [--date YYYYMMDD] [--folder DIR]\n"
    "\n"
    "Opens \"数据导出\", sets the date (the dialog moves a day that is not a trading day to the\n"
    "trading day before it, and keeps dates within the trading days), chooses --folder through\n"
    "\"修改路径\" when given, presses \"确定\" and shows the progress on standard error. Prints "
    "the\n"
    "paths of the index and board file and of the stock file once the run has ended; exits with\n"
    "status 1 naming the file when one could not be written.\n"
    "\n"
    "  --date YYYYMMDD  the export date (default: the latest trading day)\n"
    "  --folder DIR     an existing folder for the two files (default: the host folder's\n"
    "                   Zivived/DataOutPut/)\n";

struct GlobalOptions {
  std::string hostDir;
  std::string market;
  std::string module;
};

// Options of one command: --name VALUE or --name=VALUE for the named ones, --help alone.
struct ParsedOptions {
  std::map<std::string, std::string> values;
  bool help = false;
};

bool ParseOptions(const std::vector<std::string>& args, size_t first,
                  const std::set<std::string>& names, const std::string& command,
                  ParsedOptions& parsed, std::string& error) {
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      error = command + ": unexpected argument '" + arg + "'";
      return false;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (!names.count(name)) {
      error = command + ": unknown option '" + name + "'";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = command + ": option " + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (parsed.values.count(name)) {
      error = command + ": option " + name + " given twice";
      return false;
    }
    parsed.values[name] = value;
  }
  return true;
}

// A yyyymmdd text naming a real calendar day.
bool ParseDate(const std::string& text, uint32_t& date, std::string& error) {
  bool digits = text.size() == 8;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  uint32_t value = digits ? static_cast<uint32_t>(std::stoul(text)) : 0;
  if (!digits || !IsValidDate(value)) {
    error = "--date: '" + text + "' is not a date of the form YYYYMMDD";
    return false;
  }
  date = value;
  return true;
}

// What an existing path is when it is neither a file nor a folder ("a pipe", ...); empty otherwise
// or when it does not exist. Links are followed.
std::string SpecialKind(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  switch (fs::status(path, ec).type()) {
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    default:
      return "";
  }
}

// Why a file the host or the plug-in is to write at path (UTF-8) cannot be one, or empty. A
// pipe would keep the command waiting before it wrote a byte, a device takes what no file
// holds; the null device and standard output stay allowed.
std::string OutputTargetProblem(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target = fs::u8path(path);
  const std::string kind = SpecialKind(target);
  if (kind.empty() || path == "/dev/null" || path == "/dev/stdout") return "";
  std::error_code ec;
  if (kind == "a device" && fs::equivalent(target, "/dev/null", ec)) return "";
  return path + " is " + kind + ", not a file";
}

// Why the value of an analysis option naming a file to write (--save, --report) cannot be one,
// or empty. u8path: the command line is UTF-8 on every platform.
std::string OutputOptionProblem(const char* option, const std::string& value) {
  namespace fs = std::filesystem;
  const std::string prefix = std::string("analysis: ") + option;
  if (value.empty()) return prefix + " needs a file name";
  std::error_code ec;
  const fs::path target = fs::u8path(value);
  const fs::path parent = target.parent_path();
  if (fs::is_directory(target, ec)) return prefix + " names a folder, not a file: " + value;
  if (!parent.empty() && !fs::is_directory(parent, ec))
    return prefix + ": no such folder: " + parent.u8string();
  const std::string problem = OutputTargetProblem(value);
  return problem.empty() ? problem : prefix + ": " + problem;
}

// The host folder, store and module the options name, with their defaults; creates the host
// folder.
bool ResolvePlaces(const GlobalOptions& options, HostPlaces& places, std::string& error) {
  namespace fs = std::filesystem;
  std::string dir = options.hostDir;
  if (dir.empty()) {
    dir = DefaultHostDir(error);
    if (dir.empty()) return false;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(dir), ec);
  // u8string and back: a path's narrow string() is UTF-8 on Windows, not the code page.
  if (!ec) dir = PathFromCommandLine(absolute.lexically_normal().u8string());
  dir = WithTrailingSeparator(dir);
  // The plug-in reads the host folder into a 260-byte buffer.
  if (dir.size() > 259) {
    error = "the host folder's path is " + std::to_string(dir.size()) +
            " bytes long; the plug-in takes at most 259: " + PathForTerminal(dir);
    return false;
  }
  if (!MakeFolders(dir, error) || !FolderTakesFiles(dir, error)) return false;
  places.hostDir = dir;
  places.storePath = options.market.empty() ? dir + "market.db" : options.market;
#if !defined(_WIN32)
  // The store is one database file: a folder gives the database's own "disk I/O error", and a
  // pipe would keep every command waiting.
  if (fs::is_directory(fs::u8path(places.storePath), ec)) {
    error = "the store " + places.storePath +
            " is a folder; --market names the store's file, e.g. " +
            WithTrailingSeparator(places.storePath) + "market.db";
    return false;
  }
  const std::string kind = SpecialKind(fs::u8path(places.storePath));
  if (!kind.empty()) {
    error = "the store " + places.storePath + " is " + kind +
            ", not a file; --market names the store's file";
    return false;
  }
#endif
  // The command line is UTF-8; the Windows build loads the module by the code page's bytes.
  places.modulePath =
      options.module.empty() ? DefaultModulePath() : PathFromCommandLine(options.module);
  return true;
}

// A usage error: its one line and where the help is.
int Usage(std::ostream& err, const std::string& message, const std::string& command = "") {
  err << "tessel-host: " << message << "\n"
      << "see 'tessel-host " << (command.empty() ? "" : command + " ") << "--help'\n";
  return 2;
}

int RunCommands(HostRun& run, std::ostream& out) {
  PluginSession& session = run.Session();
  std::vector<HostCommandItem*> items = session.Commands();
  for (HostCommandItem* item : items) {
    bool ready = session.UpdateCommandState(item);
    out << item->GetCommandId() << "  " << GbkToUtf8Lossy(item->Text()) << "  "
        << (ready ? "ready" : "greyed") << "\n";
  }
  out.flush();
  return 0;
}

}  // namespace

int RunHostCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  GlobalOptions global;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "help") {
      out << kUsage;
      return 0;
    }
    if (arg.compare(0, 2, "--") != 0) break;
    std::string name = arg, value;
    size_t eq = arg.find('=');
    bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    std::string* target = name == "--host-dir" ? &global.hostDir
                          : name == "--market" ? &global.market
                          : name == "--module" ? &global.module
                                               : nullptr;
    if (!target) return Usage(err, "unknown option '" + name + "'");
    if (!inlineValue) {
      if (i + 1 >= args.size()) return Usage(err, "option " + name + " needs a value");
      value = args[++i];
    }
    if (value.empty()) return Usage(err, "option " + name + " needs a value");
    if (!target->empty()) return Usage(err, "option " + name + " given twice");
    *target = value;
  }
  if (i >= args.size()) return Usage(err, "no command given");
  const std::string command = args[i];
  const size_t first = i + 1;

  if (command == "market") {
    HostPlaces places;
    std::string error;
    bool wantsHelp = first >= args.size();
    for (size_t k = first; k < args.size(); ++k) wantsHelp = wantsHelp || args[k] == "--help";
    // Help needs no host folder; everything else does.
    if (!wantsHelp && !ResolvePlaces(global, places, error)) {
      err << "tessel-host: " << error << "\n";
      return 2;
    }
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    return RunMarket(rest, places.storePath, out, err);
  }

  const char* usage = command == "commands"   ? kCommandsUsage
                      : command == "analysis" ? kAnalysisUsage
                      : command == "export"   ? kExportUsage
                                              : nullptr;
  if (!usage) return Usage(err, "unknown command '" + command + "'");

  std::set<std::string> names;
  if (command == "analysis") names = {"--date", "--scope", "--code", "--save", "--report"};
  if (command == "export") names = {"--date", "--folder"};
  ParsedOptions parsed;
  std::string error;
  if (!ParseOptions(args, first, names, command, parsed, error)) return Usage(err, error, command);
  if (parsed.help) {
    out << usage;
    return 0;
  }

  AnalysisOptions analysis;
  ExportOptions exportOptions;
  uint32_t* date = command == "analysis" ? &analysis.date : &exportOptions.date;
  auto value = [&](const char* name) -> const std::string* {
    auto it = parsed.values.find(name);
    return it == parsed.values.end() ? nullptr : &it->second;
  };
  if (const std::string* text = value("--date")) {
    if (!ParseDate(*text, *date, error)) return Usage(err, command + ": " + error, command);
  }
  if (command == "analysis") {
    const std::string* code = value("--code");
    const std::string* scope = value("--scope");
    if (code) {
      try {
        Utf8ToGbk(*code);
      } catch (const std::exception&) {
        return Usage(err,
                     "analysis: the code '" + *code + "' has no form in the plug-in's code page",
                     command);
      }
      analysis.code = *code;
    }
    if (scope && *scope != "all" && *scope != "stock")
      return Usage(err, "analysis: --scope must be all or stock, not '" + *scope + "'", command);
    analysis.single = scope ? *scope == "stock" : code != nullptr;
    if (analysis.single && analysis.code.empty())
      return Usage(err, "analysis: --scope stock needs --code CODE", command);
    // The code box is read only in the single-stock scope: a code with "all" would be ignored.
    if (!analysis.single && code)
      return Usage(err, "analysis: --code goes with --scope stock, not --scope all", command);
    if (const std::string* save = value("--save")) {
      const std::string problem = OutputOptionProblem("--save", *save);
      if (!problem.empty()) return Usage(err, problem, command);
      analysis.savePath = *save;
    }
    if (const std::string* report = value("--report")) {
      const std::string problem = OutputOptionProblem("--report", *report);
      if (!problem.empty()) return Usage(err, problem, command);
      namespace fs = std::filesystem;
      std::error_code ec;
      const fs::path target = fs::u8path(*report);
      if (!analysis.savePath.empty()) {
        // The list file gets .xls added when its name has no extension.
        const fs::path saved = fs::u8path(analysis.savePath);
        auto same = [&](const fs::path& other) {
          return fs::absolute(other, ec).lexically_normal() ==
                 fs::absolute(target, ec).lexically_normal();
        };
        if (same(saved) || (saved.filename().u8string().find('.') == std::string::npos &&
                            same(fs::path(saved) += ".xls")))
          return Usage(err, "analysis: --report and --save name the same file: " + *report,
                       command);
      }
      analysis.reportPath = *report;
    }
  }
  if (command == "export") {
    if (const std::string* folder = value("--folder")) {
      std::error_code ec;
      // u8path and u8string: the command line is UTF-8 on every platform.
      const std::filesystem::path given = std::filesystem::u8path(*folder);
      if (!folder->empty() && std::filesystem::exists(given, ec) &&
          !std::filesystem::is_directory(given, ec))
        return Usage(err, "export: --folder: not a folder: " + *folder, command);
      if (folder->empty() || !std::filesystem::is_directory(given, ec))
        return Usage(err, "export: --folder: no such folder: " + *folder, command);
      std::filesystem::path absolute = std::filesystem::absolute(given, ec);
      exportOptions.folder = ec ? *folder : absolute.lexically_normal().u8string();
      // The folder browser gives a folder without its final separator, except a drive's root
      // (C:\ and the like), which keeps it.
      auto driveRoot = [&] {
        return exportOptions.folder.size() == 3 && exportOptions.folder[1] == ':';
      };
      while (exportOptions.folder.size() > 1 && !driveRoot() &&
             (exportOptions.folder.back() == '/' || exportOptions.folder.back() == '\\'))
        exportOptions.folder.pop_back();
    }
  }

  HostPlaces places;
  if (!ResolvePlaces(global, places, error)) {
    err << "tessel-host: " << error << "\n";
    return 2;
  }
  HostRun run(err);
  int status = 0;
  if (!run.Start(places, error, status)) {
    err << "tessel-host: " << error << "\n";
    return status;
  }
  if (command == "commands")
    status = RunCommands(run, out);
  else if (command == "analysis")
    status = RunAnalysisDialog(run, analysis, out, err);
  else
    status = RunExportDialog(run, exportOptions, out, err);
  KeepFreedMemoryToTheEnd();
  // A goods whose records could not be read from the store is an input error.
  if (!run.Finish()) status = 2;
  return status;
}

void GuardStandardStreams() {
#if !defined(_WIN32)
  // A file that outgrows the process's size limit is then a write that fails, which every writer
  // reports and cleans up after, instead of a signal that ends the process mid-write.
  signal(SIGXFSZ, SIG_IGN);
  // The lowest free descriptor is taken, so each open fills the first closed one.
  const char* devices[3] = {"/dev/null", "/dev/full", "/dev/null"};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open(devices[fd], fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
#endif
}

int CheckedExitStatus(int status) {
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!lost) return status;
  std::cerr << "tessel-host: standard output could not be written: lines were lost\n";
  return status == 0 ? 1 : status;
}

}  // namespace tessel
