#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace penrill::startup {

// Picks the file named on a command line: skips element 0 (the program path)
// and takes the first element that does not begin with "-". An empty element
// qualifies. The element is returned unchanged.
std::optional<std::string> choose_file_argument(std::span<const std::string> arguments);

// This process's own argument list, read afresh from the kernel, so that what
// GTK removes from argv at start-up does not change the answer.
std::vector<std::string> process_arguments();

// The command `get_startup_file`: the chosen file of this process, or none.
std::optional<std::string> get_startup_file();

}  // namespace penrill::startup
