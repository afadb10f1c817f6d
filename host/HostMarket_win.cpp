// host/HostMarket_win.cpp
// The market on Windows: a market bundle folder read at every command (the Windows build has no
// store). storePath is that folder. An absent or empty folder gets the default sample market.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "HostMarket.h"
#include "HostPaths.h"
#include "market/Bundle.h"
#include "market/Dates.h"
#include "market/Generator.h"
#include "market/Progress.h"

namespace tessel {

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: market COMMAND ...   (on the market bundle folder of --market-dir)\n"
    "  market generate [--stocks N] [--days N] [--seed N] [--last-date YYYYMMDD]\n"
    "  market import DIR   check the bundle in DIR and copy it into the market folder\n"
    "  market export DIR   write the market folder's bundle into DIR\n"
    "  market info         counts, trading-day range, items and categories\n";

// A message naming the folder dir (the file system's bytes) as the terminal shows it.
std::string Shown(std::string text, const std::string& dir) {
  // An empty dir must leave here: find would match it at position 0, shown would be empty too, and
  // the search below would never move on.
  if (dir.empty()) return text;
  const std::string shown = PathForTerminal(dir);
  // The search resumes behind the inserted text. An ASCII path reads the same in both forms, so
  // searching again from at would find the same place forever.
  for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at + shown.size()))
    text.replace(at, dir.size(), shown);
  return text;
}

// True when dir holds no bundle yet: missing, or an empty folder.
bool HoldsNothing(const std::string& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return true;
  // A folder with even one entry, or a plain file at this path, counts as something. OpenMarket
  // then tries to read it and does not generate a market over it.
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

// Writes market as a bundle into dir and reports a failure on err itself, so callers only have to
// turn false into their exit status. Progress goes to err as well, which keeps out free for the
// figures of `market info`.
bool WriteMarket(const Market& market, const std::string& dir, std::ostream& err) {
  std::string error;
  TextProgress progress(err, false);
  if (WriteBundle(market, dir, error, &progress)) return true;
  err << "tessel-host: " << Shown(error, dir) << "\n";
  return false;
}

// The counterpart of WriteMarket: fills market from the bundle in dir, and prints the reason on
// err when the bundle is refused. The error text may name the folder in the file system's bytes,
// hence Shown.
bool ReadMarket(const std::string& dir, Market& market, std::ostream& err) {
  BundleError error;
  TextProgress progress(err, false);
  if (ReadBundle(dir, market, error, &progress)) return true;
  err << "tessel-host: the market bundle in " << PathForTerminal(dir)
      << " is refused: " << Shown(error.Text(), dir) << "\n";
  return false;
}

// Takes plain decimal digits only. from_chars accepts no leading space or sign, and the
// end-pointer test refuses leftovers: "12x" stops at the x and fails. A number beyond 64 bits
// fails through r.ec.
bool ParseNumber(const std::string& text, uint64_t& value) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// args[0] is the word generate, so the options are name and value pairs from index 1. Every option
// is checked before anything is generated, so a usage error leaves the market folder untouched.
int Generate(const std::vector<std::string>& args, const std::string& dir, std::ostream& err) {
  GeneratorOptions options;
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string& name = args[i];
    uint64_t value = 0;
    if (name != "--stocks" && name != "--days" && name != "--seed" && name != "--last-date") {
      err << "market generate: unknown option \"" << name << "\"\n" << kUsage;
      return 2;
    }
    // The size test comes first: an option that ends the command line has no args[i + 1] to look
    // at.
    if (i + 1 >= args.size() || !ParseNumber(args[i + 1], value)) {
      err << "market generate: " << name << " needs a whole number\n" << kUsage;
      return 2;
    }
    // Each range is tested on the 64-bit value before the narrowing cast. A known option with a
    // value out of range matches no branch and ends in the last else; the seed takes any 64-bit
    // number.
    if (name == "--stocks" && value >= 1 && value <= static_cast<uint64_t>(kMaxStocks)) {
      options.stocks = static_cast<int>(value);
    } else if (name == "--days" && value >= 1 && value <= static_cast<uint64_t>(kMaxDays)) {
      options.days = static_cast<int>(value);
    } else if (name == "--seed") {
      options.seed = value;
    } else if (name == "--last-date" && value <= 0xFFFFFFFFu &&
               IsValidDate(static_cast<uint32_t>(value))) {
      options.lastDate = static_cast<uint32_t>(value);
    } else {
      err << "market generate: " << name << " " << args[i + 1] << " is out of range\n" << kUsage;
      return 2;
    }
  }
  // Checked only after the loop, because the two options come in any order and either may keep its
  // default. The cast makes the product 64-bit, so two large int values cannot overflow it.
  if (static_cast<int64_t>(options.stocks) * options.days > kMaxStockDays) {
    err << "market generate: stocks times days may be at most " << kMaxStockDays << "\n";
    return 2;
  }
  TextProgress progress(err, false);
  Market market = GenerateMarket(options, &progress);
  if (!WriteMarket(market, dir, err)) return 2;
  err << "generated " << market.goods.size() << " goods into " << PathForTerminal(dir) << "\n";
  return 0;
}

}  // namespace

bool OpenMarket(const std::string& storePath, Market& market,
                std::unique_ptr<RecordSource>& records, std::ostream& err, std::string& error) {
  records.reset();  // the bundle is read whole
  if (HoldsNothing(storePath)) {
    err << "no market bundle in " << PathForTerminal(storePath)
        << ": generating the default sample market\n";
    TextProgress progress(err, false);
    market = GenerateMarket(GeneratorOptions(), &progress);
    // The generated market stays in the caller's object, so a first run continues with it and does
    // not read the bundle back. A failed write still fails the call, although market is filled.
    if (!WriteMarket(market, storePath, err)) {
      error = "the default market could not be written to " + PathForTerminal(storePath);
      return false;
    }
    return true;
  }
  // ReadMarket has already printed why the bundle was refused; error only adds what that means for
  // the command.
  if (ReadMarket(storePath, market, err)) return true;
  error = "no market to run on: the bundle " + PathForTerminal(storePath) + " could not be read";
  return false;
}

int RunMarket(const std::vector<std::string>& args, const std::string& storePath, std::ostream& out,
              std::ostream& err) {
  // --help counts at any position, even behind another command, and is a success printed on out. A
  // bare `market` is a usage error: the same text on err and status 2.
  if (args.empty() || std::find(args.begin(), args.end(), "--help") != args.end()) {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? 2 : 0;
  }
  const std::string& command = args[0];
  if (command == "generate") return Generate(args, storePath, err);
  // args still includes the command word, so exactly one folder means a size of 2.
  if ((command == "import" || command == "export") && args.size() != 2) {
    err << "market " << command << ": needs exactly one folder\n" << kUsage;
    return 2;
  }
  // The folder named on the command line (UTF-8), in the file system's form.
  std::string folder;
  if (args.size() == 2) {
    try {
      folder = PathFromCommandLine(args[1]);
    } catch (const std::exception&) {
      // args[1] is still the UTF-8 text from the command line, so it is printed without
      // PathForTerminal.
      err << "market " << command << ": the path " << args[1]
          << " has characters code page 936 cannot write\n";
      return 2;
    }
  }
  if (command == "import") {
    Market market;
    // The whole bundle is read and accepted before the first write, so a refused one leaves the
    // market folder as it was.
    if (!ReadMarket(folder, market, err)) return 2;
    return WriteMarket(market, storePath, err) ? 0 : 2;
  }
  if (command == "export" || command == "info") {
    if (command == "info" && args.size() != 1) {
      err << "market info: unexpected argument \"" << args[1] << "\"\n" << kUsage;
      return 2;
    }
    Market market;
    std::string error;
    std::unique_ptr<RecordSource> none;
    // Both commands open the market as a plug-in command does: on an empty folder, export and info
    // first generate the default sample market and then work on that. none stays empty, since
    // OpenMarket resets it.
    if (!OpenMarket(storePath, market, none, err, error)) {
      err << "tessel-host: " << error << "\n";
      return 2;
    }
    if (command == "export") return WriteMarket(market, folder, err) ? 0 : 2;
    size_t bars = 0, flow = 0, values = 0;
    // The record counts are totals over all goods, added up from the market in memory.
    for (const Goods& goods : market.goods) {
      bars += goods.bars.size();
      flow += goods.flow.size();
      values += goods.items.size();
    }
    out << "Bundle:               " << PathForTerminal(storePath) << "\n"
        << "Goods:                " << market.goods.size() << "\n"
        << "Bars:                 " << bars << "\n"
        << "Capital-flow records: " << flow << "\n"
        << "Item values:          " << values << "\n"
        << "Trading days:         " << market.tradingDays.size() << "\n"
        << "Items:                ";
    for (size_t i = 0; i < market.items.size(); ++i)
      out << (i ? ", " : "") << market.items[i].name << " = " << market.items[i].item;
    out << "\nCategories:           " << market.categories.size() << "\n";
    for (const Category& category : market.categories)
      out << "  " << category.path << ": " << category.codes.size() << " entries\n";
    return 0;
  }
  err << "market: unknown command \"" << command << "\"\n" << kUsage;
  return 2;
}

}  // namespace tessel
