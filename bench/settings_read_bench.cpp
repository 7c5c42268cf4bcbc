// What the settings add to a start, timed directly: the store's read of a
// settings file holding every known setting, of no file at all, and the
// desktop colour-scheme watch set up as a start sets it up (GSettings schema
// lookup, session bus, the portal's answer asked for without waiting).
// Next to them, in the same run, a plain read of the same file, so the
// store's own cost shows as a ratio. Run under a session bus.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "settings/color_scheme.hpp"
#include "settings/settings_store.hpp"

namespace {

constexpr const char* kEverySetting =
    "[appearance]\ncolor-scheme=dark\n\n[view]\nzoom=1.25\n\n"
    "[window]\nwidth=1300\nheight=900\nmaximized=false\n";

const std::string& settings_folder() {
  static std::string folder = [] {
    gchar* made = g_dir_make_tmp("penrill-settings-bench-XXXXXX", nullptr);
    if (!made) std::exit(1);
    std::string path = made;
    g_free(made);
    return path;
  }();
  return folder;
}

std::string full_file() {
  std::string path = settings_folder() + "/settings.ini";
  if (!g_file_set_contents(path.c_str(), kEverySetting, -1, nullptr)) std::exit(1);
  return path;
}

void BM_PlainFileRead(benchmark::State& state) {
  std::string path = full_file();
  for (auto _ : state) {
    gchar* text = nullptr;
    g_file_get_contents(path.c_str(), &text, nullptr, nullptr);
    benchmark::DoNotOptimize(text);
    g_free(text);
  }
}
BENCHMARK(BM_PlainFileRead);

void BM_StoreReadsEverySetting(benchmark::State& state) {
  std::string path = full_file();
  for (auto _ : state) {
    penrill::settings::SettingsStore store(path);
    benchmark::DoNotOptimize(store.all());
  }
}
BENCHMARK(BM_StoreReadsEverySetting);

void BM_StoreWithoutFile(benchmark::State& state) {
  std::string path = settings_folder() + "/absent.ini";
  for (auto _ : state) {
    penrill::settings::SettingsStore store(path);
    benchmark::DoNotOptimize(store.all());
  }
}
BENCHMARK(BM_StoreWithoutFile);

void BM_DesktopSchemeWatchSetUp(benchmark::State& state) {
  for (auto _ : state) {
    penrill::settings::DesktopSchemeWatch watch([] {});
    benchmark::DoNotOptimize(watch.scheme());
  }
  // Let the portal's answers to the watches arrive, so none is left pending.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}
BENCHMARK(BM_DesktopSchemeWatchSetUp);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string path = settings_folder() + "/settings.ini";
  g_remove(path.c_str());
  g_rmdir(settings_folder().c_str());
  return 0;
}
