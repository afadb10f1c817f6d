// bench/host/HostBench.cpp: tessel-host end to end, as a user runs it: the wall time, peak
// resident memory and bytes read of `analysis --scope all`, `analysis --scope stock` and `export`
// on a generated market, for this build's host and, given --baseline (repeatable), earlier hosts,
// run after one another in turn, each on the same market generated into a store of its own (an
// earlier host may not read this build's store version). Every run's output (the result list,
// the export files) must be the same for all hosts and runs; a difference fails the benchmark.
//
//   tessel_host_bench [--baseline HOST]... [--runs N] [--stocks N[,N...]] [--all-commands]
//                     [--work DIR]
//
// bench/host/baseline.sh builds an earlier host from a git revision for --baseline.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Store.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  double seconds = 0;
  double peakMiB = 0;
  double readMiB = 0;  // what the process read (rchar: read and pread, the page cache's too)
};

// What process pid read so far, from /proc; 0 when unknown.
double ReadMiB(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return static_cast<double>(value) / (1024.0 * 1024.0);
  return 0;
}

// Runs args with standard output into outPath and standard error discarded; the exit status
// (-1 when it did not exit), its wall time and peak resident memory.
int Spawn(const std::vector<std::string>& args, const std::string& outPath, Sample& sample) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // the child must not write this program's buffered output again
  std::cout.flush();
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  // Ended but not yet reaped, the process still shows what it read.
  siginfo_t info{};
  if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0) return -1;
  sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sample.readMiB = ReadMiB(pid);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  sample.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of every file in dir, by name.
std::string FolderBytes(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = ReadAll(e.path().string());
  std::string all;
  for (const auto& f : files) all += f.first + "\n" + f.second;
  return all;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

struct Command {
  std::string name;
  std::vector<std::string> args;  // after the global options
  bool exportsFiles = false;
  double targetSeconds = 0, targetMiB = 0;  // 0: none
  double needMiB = 0;                       // the bytes of the records its answers come from
};

struct Host {
  std::string label, path;
  std::string hostDir;  // its own store: an earlier host may not read this build's stores
  std::vector<Sample> samples;
};

bool Fail(const std::string& message) {
  std::cerr << "tessel_host_bench: " << message << "\n";
  return false;
}

// One market size: every command, runs times each host in turn.
bool Measure(int stocks, const std::string& work, const std::string& newHost,
             const std::vector<std::pair<std::string, std::string>>& baselines, int runs,
             bool allCommands) {
  // Every host generates the same market (the generator's seed) into a store of its own.
  std::vector<Host> all;
  for (const auto& b : baselines) all.push_back({b.first, b.second, "", {}});
  all.push_back({"new", newHost, "", {}});
  for (Host& h : all) {
    h.hostDir = work + "/market-" + std::to_string(stocks) + "-" + h.label;
    fs::create_directories(h.hostDir);
    const std::string file = h.hostDir + "/market.db";
    if (fs::exists(file)) continue;
    std::vector<std::string> gen = {h.path, "--host-dir", h.hostDir, "market", "generate"};
    if (stocks != 5300) gen.insert(gen.end(), {"--stocks", std::to_string(stocks)});
    Sample s;
    std::cout << "generating " << stocks << " stocks into " << file << " ..." << std::flush;
    if (Spawn(gen, work + "/generate.txt", s) != 0) return Fail("market generate failed");
    std::cout << " " << s.seconds << " s\n";
  }
  const std::string store = all.back().hostDir + "/market.db";
  // The single stock: the first A-share with a bar on the last trading day and 30 before it.
  std::string error, code;
  // What the commands need: the analysis the 31 closes of each A-share (8 bytes each), the
  // export the day's bar, capital-flow record and item value of every goods (68 + 100 + 16).
  double analysisNeedMiB = 0, exportNeedMiB = 0;
  {
    std::unique_ptr<tessel::StoreReader> reader = tessel::StoreReader::Open(store, error);
    if (!reader) return Fail(error);
    const tessel::Market& m = reader->Catalog();
    const uint32_t last =
        m.tradingDays.empty() ? 0 : *std::max_element(m.tradingDays.begin(), m.tradingDays.end());
    std::map<std::string, size_t> numbers;
    for (size_t i = 0; i < m.goods.size(); ++i) numbers[m.goods[i].code] = i;
    exportNeedMiB = static_cast<double>(m.goods.size()) * (68 + 100 + 16) / (1024.0 * 1024.0);
    for (const tessel::Category& c : m.categories) {
      if (c.path != "内地股市\\沪深A股") continue;
      analysisNeedMiB = static_cast<double>(c.codes.size()) * 31 * 8 / (1024.0 * 1024.0);
      for (const std::string& candidate : c.codes) {
        if (!code.empty()) break;
        auto it = numbers.find(candidate);
        tessel::PackedRecords bars;
        if (it == numbers.end() || !reader->ReadBars(it->second, bars, error)) continue;
        if (bars.count > 30 &&
            tessel::GetPacked32(bars.Record(bars.count - 1, tessel::kPackedBarBytes)) == last) {
          code = candidate;
        }
      }
    }
  }
  if (code.empty()) return Fail("no A-share in " + store);

  const bool byDefault = stocks == 5300;
  std::vector<Command> commands = {
      {"analysis --scope all",
       {"analysis", "--scope", "all"},
       false,
       byDefault ? 0.050 : 0,
       byDefault ? 32.0 : 0.0,
       analysisNeedMiB},
      {"analysis --scope stock",
       {"analysis", "--scope", "stock", "--code", code},
       false,
       byDefault ? 0.040 : 0,
       0,
       analysisNeedMiB},
      {"export", {"export"}, true, byDefault ? 0.100 : 0, 0, exportNeedMiB},
  };
  if (stocks == 50000) commands[0].targetSeconds = 0.6;
  if (!byDefault && !allCommands) commands.resize(1);  // other sizes: the whole-market analysis

  bool ok = true;
  std::printf("\n%d stocks (single stock %s), %d runs each, hosts in turn:\n", stocks, code.c_str(),
              runs);
  std::printf("  %-24s %-9s %10s %10s %10s %10s %8s  %s\n", "command", "host", "median_s", "min_s",
              "peak_MiB", "read_MiB", "x_need", "new/host, target");
  for (const Command& c : commands) {
    std::vector<Host> hosts = all;
    std::string expected;
    for (int run = 0; run < runs; ++run) {
      for (Host& h : hosts) {
        std::vector<std::string> args = {h.path, "--host-dir", h.hostDir};
        const std::string folder = work + "/export-" + h.label;
        if (c.exportsFiles) {
          fs::remove_all(folder);
          fs::create_directories(folder);
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.exportsFiles) args.insert(args.end(), {"--folder", folder});
        Sample s;
        const std::string outPath = work + "/out-" + h.label + ".txt";
        int status = Spawn(args, outPath, s);
        if (status != 0) {
          ok = Fail(c.name + " on " + h.label + " host exited " + std::to_string(status));
          continue;
        }
        // The printed paths name the host's own folder: compare the files' bytes instead.
        std::string output = c.exportsFiles ? FolderBytes(folder) : ReadAll(outPath);
        if (expected.empty()) expected = output;
        if (output != expected || output.empty())
          ok = Fail(c.name + ": the " + h.label + " host's output differs in run " +
                    std::to_string(run + 1));
        h.samples.push_back(s);
      }
    }
    std::map<std::string, double> medians;
    for (const Host& h : hosts) {
      std::vector<double> t;
      for (const Sample& s : h.samples) t.push_back(s.seconds);
      medians[h.label] = Median(t);
    }
    for (const Host& h : hosts) {
      std::vector<double> t, m, r;
      for (const Sample& s : h.samples) {
        t.push_back(s.seconds);
        m.push_back(s.peakMiB);
        r.push_back(s.readMiB);
      }
      const double median = Median(t);
      std::string target;
      if (h.label != "new" && median > 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", medians["new"] / median);
        target = buffer;
      }
      if (h.label == "new" && (c.targetSeconds > 0 || c.targetMiB > 0)) {
        char buffer[96] = "";
        if (c.targetSeconds > 0)
          std::snprintf(buffer, sizeof buffer, "<= %.0f ms %s", c.targetSeconds * 1000,
                        median <= c.targetSeconds ? "met" : "NOT met");
        target = buffer;
        if (c.targetMiB > 0) {
          std::snprintf(buffer, sizeof buffer, "; <= %.0f MiB %s", c.targetMiB,
                        Median(m) <= c.targetMiB ? "met" : "NOT met");
          target += buffer;
        }
      }
      const double read = Median(r);
      std::printf("  %-24s %-9s %10.3f %10.3f %10.1f %10.1f %8.1f  %s\n", c.name.c_str(),
                  h.label.c_str(), median, t.empty() ? 0 : *std::min_element(t.begin(), t.end()),
                  Median(m), read, c.needMiB > 0 ? read / c.needMiB : 0.0, target.c_str());
    }
    std::printf("  %-24s outputs %s\n", "", ok ? "identical in every run" : "DIFFER");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> baselines;  // label, host
  std::string work;
  int runs = 7;
  bool allCommands = false;
  std::vector<int> sizes = {5300};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--baseline" && hasValue) {
      // bench/host/baseline.sh builds into build/baseline-REV/build/bin: labelled REV.
      const fs::path host = fs::absolute(argv[++i]);
      std::string label = host.parent_path().parent_path().parent_path().filename().string();
      if (label.rfind("baseline-", 0) == 0)
        label = label.substr(9);
      else
        label = "base" + std::to_string(baselines.size() + 1);
      baselines.emplace_back(label, host.string());
    } else if (a == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--work" && hasValue) {
      work = argv[++i];
    } else if (a == "--all-commands") {
      allCommands = true;
    } else if (a == "--stocks" && hasValue) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::atoi(n.c_str()));
    } else {
      std::cout << "usage: tessel_host_bench [--baseline HOST]... [--runs N] [--stocks N[,N...]] "
                   "[--all-commands] [--work DIR]\n"
                   "Times tessel-host analysis --scope all, --scope stock and export on generated\n"
                   "markets (default: the default market of 5,300 stocks; other sizes run the\n"
                   "whole-market analysis only, unless --all-commands), this build's host and\n"
                   "each --baseline host in turn, each on the same market generated into a store\n"
                   "of its own, and checks that all give the same output every time. Per\n"
                   "command and host: the median and least wall time, the peak resident memory,\n"
                   "the bytes the process read and their ratio to what the command needs, and\n"
                   "the new host's median time over each other host's. --work keeps the\n"
                   "generated markets for later runs (default: a new temporary folder).\n";
      return a == "--help" ? 0 : 2;
    }
  }
  const std::string newHost =
      (fs::canonical("/proc/self/exe").parent_path() / "tessel-host").string();
  bool temporary = work.empty();
  if (temporary) {
    std::string base = (fs::temp_directory_path() / "tessel-host-bench-XXXXXX").string();
    if (!mkdtemp(&base[0])) {
      std::perror("mkdtemp");
      return 1;
    }
    work = base;
  }
  fs::create_directories(work);
  std::printf("tessel-host end to end; new host %s\n", newHost.c_str());
  for (const auto& b : baselines) std::printf("  host %s: %s\n", b.first.c_str(), b.second.c_str());
  bool ok = true;
  for (int stocks : sizes) ok = Measure(stocks, work, newHost, baselines, runs, allCommands) && ok;
  if (temporary) fs::remove_all(work);
  return ok ? 0 : 1;
}
