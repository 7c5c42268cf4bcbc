#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

// Exporting the document to other formats through the companion Pandoc.
// (`export` itself is a C++ keyword, hence the namespace's name.)
namespace penrill::exporting {

// The name of Pandoc's input file in the temporary folder. Every export uses
// this one name.
inline constexpr const char* kTempFileName = "penrill-export.md";

// The eight arguments Pandoc is started with: read GitHub-Flavored Markdown
// from `input_path`, write a standalone `format` document to `output_path`.
// The format key is passed on unchecked; both paths become UTF-8 text, bytes
// that are not UTF-8 each turned into U+FFFD.
std::vector<std::string> build_pandoc_args(std::string format, std::string input_path,
                                           std::string output_path);

// Writes `markdown` to the temporary input file, runs the companion Pandoc on
// it and waits for Pandoc to end. Answers `out_path` unchanged on success.
// Blocks its thread; an export started while another one is still running
// waits for it before the temporary file is written again.
Result<std::string> export_pandoc(std::string markdown, std::string format, std::string out_path);

}  // namespace penrill::exporting
