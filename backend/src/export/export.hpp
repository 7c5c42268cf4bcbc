#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

// Exporting the document to other formats through the companion Pandoc.
// (`export` itself is a C++ keyword, hence the namespace's name.)
namespace penrill::exports {

// The eight arguments Pandoc is started with: read GitHub-Flavored Markdown
// from `input_path`, write a standalone `format` document to `output_path`.
// The format key is passed on unchecked; both paths become UTF-8 text, bytes
// that are not UTF-8 each turned into U+FFFD.
std::vector<std::string> build_pandoc_args(std::string format, std::string input_path,
                                           std::string output_path);

// Writes `markdown` to a private temporary file of this export's own, runs
// the companion Pandoc on it, waits for Pandoc to end and removes the file.
// Answers `out_path` unchanged on success. Blocks its thread; exports may run
// at the same time.
Result<std::string> export_pandoc(std::string markdown, std::string format, std::string out_path);

}  // namespace penrill::exports
