#include "export/companion.hpp"
#include "export/export.hpp"
#include "export/messages.hpp"
#include "export/temp_file.hpp"

namespace penrill::exporting {

Result<std::string> export_pandoc(std::string markdown, std::string format, std::string out_path) {
  std::string input_path = temp_file_path();
  // Held until Pandoc has ended: the lock keeps a second export from writing
  // the file while this Pandoc may still read it.
  auto input = write_locked_temp_file(input_path, markdown);
  if (!input) return fail(messages::temp_file_error(input.error()));
  std::string().swap(markdown);

  auto args = build_pandoc_args(std::move(format), std::move(input_path), out_path);
  auto program = companion_path();
  if (!program) return fail(messages::sidecar_not_found(program.error()));

  auto outcome = run_to_end(program.value(), args);
  if (!outcome) return fail(messages::failed_to_run(outcome.error()));
  if (!outcome.value().succeeded) {
    return fail(messages::pandoc_error(outcome.value().standard_error));
  }
  return out_path;
}

}  // namespace penrill::exporting
