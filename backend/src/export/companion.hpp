#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace penrill::exports {

// The companion executable "pandoc" in the folder of this program's own
// executable file, links resolved, so a program started through a link finds
// Pandoc beside the real file. Whether it exists is not looked at here.
// Errors are the bare description.
Result<std::string> companion_path();

// How a finished child process ended.
struct ChildOutcome {
  bool succeeded = false;  // exited with status 0
  // Its standard error as text, line by line: each line keeps its own line
  // ending and is followed by one added line feed.
  std::string standard_error;
};

// Runs `program` with `args` (no shell) and its three standard streams piped:
// input closed at once, output read and dropped, error collected. Waits until
// it has ended and both streams are closed. Fails when it cannot be started,
// with the description of the failure.
Result<ChildOutcome> run_to_end(const std::string& program, const std::vector<std::string>& args);

// `bytes` read line by line as above, decoded as UTF-8 with U+FFFD for
// ill-formed sequences.
std::string collected_lines(std::string_view bytes);

}  // namespace penrill::exports
