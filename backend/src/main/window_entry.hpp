#pragma once

// The one symbol the window library exports: runs the whole program (window,
// page, services) and returns the process's exit status. `hand_over_refused`
// is nonzero when a running instance could not take this launch: the program
// then shows its own window rather than asking that instance again. The launcher finds
// it by this name with dlsym.
inline constexpr const char* kWindowEntryName = "penrill_window_main";

extern "C" int penrill_window_main(int hand_over_refused);
