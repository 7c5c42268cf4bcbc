#pragma once

#include <string>

namespace penrill::launcher {

// The window library's file name; it lies beside the real executable, in the
// build folder as in the installed program folder.
inline constexpr const char* kWindowLibraryName = "libpenrill-window.so";

// The window library's path: beside the executable this process runs, with
// every link on the way resolved (the command in bin is a link to it).
std::string window_library_path();

// Loads the window library and runs the program through it, telling it
// whether a running instance refused this launch. When it cannot be loaded,
// says why in one line and returns the start-up failure status.
int run_window(bool hand_over_refused);

}  // namespace penrill::launcher
