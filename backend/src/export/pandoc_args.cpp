/*
 * Lays out Pandoc's arguments without the program name, which run_to_end puts first; the input
 * path stands last, belonging to no option.
 */
#include "export/export.hpp"
#include "base/utf8_text.hpp"

namespace penrill::exports {

std::vector<std::string> build_pandoc_args(std::string format, std::string input_path,
                                           std::string output_path) {
  return {"-f",
          "gfm",
          "-t",
          std::move(format),
          "-s",
          "-o",
          to_text(output_path),
          to_text(input_path)};
}

}  // namespace penrill::exports
