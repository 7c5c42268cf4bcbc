#pragma once

namespace penrill::app {

// Assembles the shell with its services and commands, builds the built-in
// configuration and runs the program. Returns the process exit status: 0 when
// the window has been destroyed or a second launch handed over its file, 101
// when start-up fails.
int run();

}  // namespace penrill::app
