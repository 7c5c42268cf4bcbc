#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace penrill::app::startup {

// Picks the file named on a command line: skips element 0 (the program path)
// and takes the first element that does not begin with "-", or, after a "--"
// element, the first element whatever it begins with. An empty element
// qualifies. The element is returned unchanged.
std::optional<std::string> choose_file_argument(std::span<const std::string> arguments);

// The options the program knows: it runs the same without any of them.
inline constexpr std::string_view kKnownOptions[] = {"--automation"};

// The option elements of `arguments` (element 0 skipped, none after "--")
// that are not kKnownOptions; a lone "-" is not an option.
std::vector<std::string> unknown_options(std::span<const std::string> arguments);

// The one line telling that `option` is not known and is passed over.
std::string unknown_option_message(std::string_view option);

// Resolves a chosen file element against `directory`, so that a relative name
// such as notes.md names the same file wherever it is used later. An absolute
// element is returned unchanged and an empty one stays empty (it opens
// nothing). When `directory` is not an absolute path (unknown, or empty) the
// element is returned unchanged. "." components and repeated slashes of the
// element are dropped; ".." is kept, since removing it is only right without
// symbolic links.
std::string resolve_against(std::string_view element, std::string_view directory);

// This process's own argument list, read afresh from the kernel, so that what
// GTK removes from argv at start-up does not change the answer.
std::vector<std::string> process_arguments();

// The file chosen from `arguments`, resolved against `directory`.
std::optional<std::string> choose_startup_file(std::span<const std::string> arguments,
                                               std::string_view directory);

// The command `get_startup_file`: the chosen file of this process, resolved
// against its working directory, or none.
std::optional<std::string> get_startup_file();

}  // namespace penrill::app::startup
