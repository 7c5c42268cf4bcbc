// Benchmarks of list_dir, entries_to_json, open_file and save_file, each next
// to a baseline of plain system calls measured in the same run. At the end the
// ratios command / baseline are printed.
//
//   fs_cmds_bench [--benchmark_filter=...]   (folder: $PENRILL_BENCH_DIR or /tmp)

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs_cmds/fs_cmds.hpp"

namespace {

using penrill::fs_cmds::Entry;

// Times each file command and its plain system-call baseline on the same input, then prints how
// many times slower the command ran. Inputs come from folder_of, file_of and sample_text, which
// are called before a timed loop starts, so making them is not measured. All of them live under
// one temporary folder, created by the first call here and shared through a function-local static.
// RatioReporter collects the times while the benchmarks run, so main asks it for ratios only after
// the run, and removes the folder last.
std::string& bench_root() {
  static std::string root = [] {
    const char* base = ::getenv("PENRILL_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/penrill-bench-XXXXXX";
    // mkdtemp replaces the six X's inside the string's own buffer, so pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return pattern;
  }();
  return root;
}

void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Names in the styles a notes folder holds, mostly ASCII and mixed case, one
// in twenty with letters beyond ASCII, one in ten a folder.
std::string sample_name(uint32_t i) {
  // The index alone decides a name, so each run lists the same set of names. Index 0 hashes to 0
  // and gives "Note0.md-0"; index 7 takes the wide branch and gives "Überblick 176940.txt-7".
  static const char* const kStems[] = {"Note", "draft", "Meeting notes", "IMG_", "readme",
                                       "Plan", "todo",  "Chapter",       "x",    "Budget"};
  static const char* const kWide[] = {"Café ", "Ωmega ", "Straße ", "Überblick ", "İstanbul "};
  static const char* const kEnds[] = {".md", ".markdown", ".png", ".txt", ""};
  // The unsigned product wraps modulo 2^32, which scatters neighbouring indexes so that creation
  // order is not sorted order.
  uint32_t h = i * 2654435761u;
  std::string name = (i % 20 == 7) ? kWide[h % 5] : kStems[h % 10];
  name += std::to_string(h % 1000003);
  name += kEnds[(h >> 8) % 5];
  // The index comes after the ending, so a file's name ends in "-12", say, and not in ".md". Two
  // names may agree in everything before it.
  name += "-" + std::to_string(i);  // unique
  return name;
}

// Google Benchmark may call a benchmark function several times while it looks for an iteration
// count, so the filled folder is remembered by its entry count. The returned reference stays valid
// because a std::map never moves its elements.
const std::string& folder_of(int64_t count) {
  static std::map<int64_t, std::string> folders;
  auto found = folders.find(count);
  if (found != folders.end()) return found->second;
  std::string path = bench_root() + "/list-" + std::to_string(count);
  ::mkdir(path.c_str(), 0755);
  for (uint32_t i = 0; i < count; ++i) {
    std::string child = path + "/" + sample_name(i);
    // Indexes ending in 3 become folders. The wide names have indexes ending in 7, so those are
    // always files.
    if (i % 10 == 3) {
      ::mkdir(child.c_str(), 0755);
    } else {
      touch(child);
    }
  }
  return folders.emplace(count, path).first->second;
}

// A Markdown-like text of `size` bytes, mostly ASCII with some wider letters.
std::string sample_text(size_t size) {
  static const std::string kParagraph =
      "## Section\n\nSome plain prose with *emphasis*, `code` and a [link](https://example.org).\n"
      "Umlauts and more: Grüße, naïve café, Ωmega, 漢字, and an emoji 📝.\n\n"
      "- item one\n- item two\n\n";
  std::string text;
  text.reserve(size + kParagraph.size());
  while (text.size() + kParagraph.size() <= size) text += kParagraph;
  // Fills the rest with single-byte letters, so the length is exactly size and no multi-byte
  // character is cut. A size smaller than one paragraph gives only x's.
  text.append(size - text.size(), 'x');
  return text;
}

// Makes the document once per size and remembers it like folder_of, so open_file and the read
// baseline read the same file.
const std::string& file_of(int64_t size) {
  static std::map<int64_t, std::string> files;
  auto found = files.find(size);
  if (found != files.end()) return found->second;
  std::string path = bench_root() + "/doc-" + std::to_string(size) + ".md";
  std::string text = sample_text(static_cast<size_t>(size));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  size_t done = 0;
  // write may accept only part of the buffer, so the loop carries on from the bytes already done.
  while (fd >= 0 && done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  if (fd >= 0) ::close(fd);
  return files.emplace(size, path).first->second;
}

// ---- list_dir ----

void BM_ListDir(benchmark::State& state) {
  const std::string& folder = folder_of(state.range(0));
  for (auto _ : state) {
    auto listed = penrill::fs_cmds::list_dir(folder);
    // The message marks this benchmark as failed in the table, and the remaining iterations are
    // skipped.
    if (!listed) state.SkipWithError(listed.error().c_str());
    benchmark::DoNotOptimize(listed);
  }
  // Items are directory entries, so the table shows entries per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The least any listing does: read the names and sort them by bytes.
void BM_ListDirBaseline(benchmark::State& state) {
  const std::string& folder = folder_of(state.range(0));
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
      // Skips "." and ".." along with any hidden name. No sample name starts with a dot, so all
      // the created entries remain.
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(names);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The baseline again, also building the records list_dir returns (name, path,
// kind), to show what the result itself costs.
void BM_ListDirBaselineRecords(benchmark::State& state) {
  const std::string& folder = folder_of(state.range(0));
  for (auto _ : state) {
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      Entry& row = entries.emplace_back();
      row.name = entry->d_name;
      row.path = folder + "/" + row.name;
      // The kind comes with the directory record itself, so this baseline makes no stat call per
      // entry.
      row.is_dir = entry->d_type == DT_DIR;
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The listing is made once, outside the loop, so only the conversion to JSON is timed. Throughput
// counts bytes of JSON produced, not entries; the input never changes, so the size from the last
// iteration stands for all of them.
void BM_EntriesToJson(benchmark::State& state) {
  auto listed = penrill::fs_cmds::list_dir(folder_of(state.range(0)));
  const std::vector<Entry>& entries = listed.value();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string json = penrill::fs_cmds::entries_to_json(entries);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- open_file and save_file ----

void BM_OpenFile(benchmark::State& state) {
  const std::string& path = file_of(state.range(0));
  for (auto _ : state) {
    auto opened = penrill::fs_cmds::open_file(path);
    if (!opened) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Reads the whole file into a string sized from fstat. Allocating and zero-filling that string is
// part of the measured time.
void BM_ReadBaseline(benchmark::State& state) {
  const std::string& path = file_of(state.range(0));
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    ::fstat(fd, &status);
    std::string text(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
      ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      // Ends the loop on an error, and also at an early end of file, where read returns 0 and
      // would otherwise repeat for ever.
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Both writers get their own copy of the text, made outside the timing and
// freed inside it: save_file takes the text by value, as the command does.
void BM_SaveFile(benchmark::State& state) {
  std::string text = sample_text(static_cast<size_t>(state.range(0)));
  // The name differs from the one BM_WriteBaseline uses, so the two writers never touch each
  // other's file.
  std::string path = bench_root() + "/saved-" + std::to_string(state.range(0)) + ".md";
  for (auto _ : state) {
    state.PauseTiming();
    std::string content = text;
    state.ResumeTiming();
    auto saved = penrill::fs_cmds::save_file(path, std::move(content));
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Truncates and rewrites the file in place, with no temporary file, rename or fsync, so the ratio
// shows what save_file costs beyond the bare writes.
void BM_WriteBaseline(benchmark::State& state) {
  std::string text = sample_text(static_cast<size_t>(state.range(0)));
  std::string path = bench_root() + "/written-" + std::to_string(state.range(0)) + ".md";
  for (auto _ : state) {
    state.PauseTiming();
    std::string content = text;
    state.ResumeTiming();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    size_t done = 0;
    while (done < content.size()) {
      ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kMiB = 1 << 20;

// The arguments and options become part of a benchmark's name, as in "BM_ListDir/1000". A command
// and its baseline need the same ones, and the same time unit, or print_ratios finds no partner or
// divides unlike numbers.
BENCHMARK(BM_ListDirBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDirBaselineRecords)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDir)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntriesToJson)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// UseRealTime measures by wall clock, so time spent waiting for the disk counts. It also adds
// "/real_time" to the name, which is why both sides of a pair set it.
BENCHMARK(BM_ReadBaseline)
    ->Arg(kMiB)
    ->Arg(100 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenFile)->Arg(kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBaseline)
    ->Arg(kMiB)
    ->Arg(100 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SaveFile)->Arg(kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time per iteration so the ratios can be printed after
// the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes are used only when stdout is a terminal, so redirected output stays plain text.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Leaves out aggregates such as mean and median. With repetitions, a later run of the same
      // name overwrites the earlier one, so the last is kept.
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void print_ratios() const {
    static const std::pair<const char*, const char*> kPairs[] = {
        {"BM_ListDir", "BM_ListDirBaseline"},
        {"BM_ListDir", "BM_ListDirBaselineRecords"},
        {"BM_OpenFile", "BM_ReadBaseline"},
        {"BM_SaveFile", "BM_WriteBaseline"},
    };
    std::printf("\nRatio to baseline (real time):\n");
    std::printf("  %-30s %-28s %s\n", "command", "baseline", "ratio");
    for (const auto& [command, baseline] : kPairs) {
      for (const auto& [name, time] : times_) {
        // The slash matters: without it "BM_ListDir" would also match "BM_ListDirBaseline/1000".
        if (name.rfind(std::string(command) + "/", 0) != 0) continue;
        // Keeps all that follows the command's name: "BM_ListDir/1000" leaves "/1000", which leads
        // to "BM_ListDirBaseline/1000". Times of 3 ms and 2 ms then print as 1.50x.
        std::string argument = name.substr(std::strlen(command));
        auto base = times_.find(baseline + argument);
        // A filter on the command line can leave the baseline out; the pair is then passed over.
        // The second test avoids dividing by zero.
        if (base == times_.end() || base->second <= 0) continue;
        std::printf("  %-30s %-28s %6.2fx\n", name.c_str(), baseline, time / base->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

// Returns 0 whatever remove reports, because any other value would stop the nftw walk and leave
// the rest behind. The walk in main uses FTW_DEPTH, so a folder's contents go before the folder,
// and FTW_PHYS, so links are not followed.
int remove_one(const char* path, const struct stat*, int, FTW*) { return ::remove(path), 0; }

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever the next check still finds is unknown.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  ::nftw(bench_root().c_str(), remove_one, 16, FTW_PHYS | FTW_DEPTH);
  benchmark::Shutdown();
  return 0;
}
