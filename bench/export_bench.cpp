// The Pandoc export of a 1 MiB notes-like document to docx, against Pandoc
// run directly on the same text with the same arguments, in the same run.
// Prints the median of each and their ratio.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "notes_markdown.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Work>
double seconds(Work&& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run_pandoc_directly(const std::string& pandoc, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(pandoc.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int status = 0;
  gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                              nullptr, nullptr, nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

int main() {
  const int runs = std::max(1, std::atoi(std::getenv("RUNS") ? std::getenv("RUNS") : "5"));
  char folder_template[] = "/tmp/penrill-export-bench-XXXXXX";
  std::string folder = mkdtemp(folder_template);
  setenv("TMPDIR", folder.c_str(), 1);

  const std::string markdown = penrill::bench::notes_markdown(1 << 20);
  const std::string direct_input = folder + "/direct.md";
  std::ofstream(direct_input, std::ios::binary) << markdown;
  // The companion beside this program is a link to the system's Pandoc.
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  gchar* self_folder = g_path_get_dirname(self);
  const std::string pandoc = std::string(self_folder) + "/pandoc";
  g_free(self_folder);
  g_free(self);

  std::vector<double> direct, exported;
  for (int run = 0; run < runs; ++run) {
    // Alternate the two so that a change in the machine's load hits both.
    direct.push_back(seconds([&] {
      auto args =
          penrill::exports::build_pandoc_args("docx", direct_input, folder + "/direct.docx");
      if (!run_pandoc_directly(pandoc, args)) std::fprintf(stderr, "pandoc failed\n");
    }));
    exported.push_back(seconds([&] {
      auto result = penrill::exports::export_pandoc(markdown, "docx", folder + "/exported.docx");
      if (!result) std::fprintf(stderr, "%s\n", result.error().c_str());
    }));
  }
  std::printf("1 MiB notes-like Markdown to docx, median of %d runs:\n", runs);
  std::printf("  Pandoc run directly:   %8.0f ms\n", median(direct) * 1000);
  std::printf("  export_pandoc:         %8.0f ms  (%.3fx Pandoc alone)\n", median(exported) * 1000,
              median(exported) / median(direct));
  std::string cleanup = "rm -rf '" + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
