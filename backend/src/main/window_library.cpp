#include "main/window_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "main/window_entry.hpp"

namespace penrill::launcher {

namespace {

constexpr int kStartupFailure = 101;

}  // namespace

std::string window_library_path() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kWindowLibraryName;
  return (executable.parent_path() / kWindowLibraryName).string();
}

int run_window(bool hand_over_refused) {
  const std::string path = window_library_path();
  // Lazy binding, as the program had when it linked these libraries itself.
  // The library stays loaded until the process ends.
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load the window part %s: %s\n", path.c_str(), dlerror());
    return kStartupFailure;
  }
  auto* entry = reinterpret_cast<int (*)(int)>(dlsym(library, kWindowEntryName));
  if (!entry) {
    std::fprintf(stderr, "the window part %s has no %s\n", path.c_str(), kWindowEntryName);
    return kStartupFailure;
  }
  return entry(hand_over_refused ? 1 : 0);
}

}  // namespace penrill::launcher
