#pragma once

namespace penrill::app {

// Assembles the shell with its services and commands, builds the built-in
// configuration and runs the program. Returns the process exit status: 0 when
// the window has been destroyed or a second launch handed over its file, 101
// when start-up fails. With `hand_over_refused` (a running instance could not
// take this launch) the program shows its own window whoever owns the
// single-instance name.
int run(bool hand_over_refused = false);

}  // namespace penrill::app
