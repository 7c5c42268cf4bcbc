#pragma once

// The one symbol the window library exports: runs the whole program (window,
// page, services) and returns the process's exit status. The launcher finds
// it by this name with dlsym.
inline constexpr const char* kWindowEntryName = "penrill_window_main";

extern "C" int penrill_window_main();
