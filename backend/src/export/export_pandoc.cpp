/*
 * Runs one export in order: private input file, argument list, companion path, child process. The
 * first failure returns with its step's prefix.
 */
#include "export/companion.hpp"
#include "export/export.hpp"
#include "export/messages.hpp"
#include "export/temp_file.hpp"

namespace penrill::exports {

Result<std::string> export_pandoc(std::string markdown, std::string format, std::string out_path) {
  // Removed when this function returns, after Pandoc has ended.
  auto input = write_private_temp_file(temp_folder(), markdown);
  if (!input) return fail(messages::temp_file_error(input.error()));
  // Swapping with an empty temporary releases a large text's buffer before the long wait; clear()
  // would keep the capacity.
  std::string().swap(markdown);

  auto args = build_pandoc_args(std::move(format), input.value().path(), out_path);
  auto program = companion_path();
  if (!program) return fail(messages::sidecar_not_found(program.error()));

  auto outcome = run_to_end(program.value(), args);
  if (!outcome) return fail(messages::failed_to_run(outcome.error()));
  // Also reached when the output streams broke off; standard_error then holds that description.
  if (!outcome.value().succeeded) {
    return fail(messages::pandoc_error(outcome.value().standard_error));
  }
  return out_path;
}

}  // namespace penrill::exports
