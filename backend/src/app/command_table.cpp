/*
 * Carries a page call from its name to its answer. The dispatcher finds the command's row in a
 * fixed table, reads the string arguments in the order of the row's keys, appends the items of a
 * list argument if the row has one, and runs the row's function either at once or as a task. The
 * functions take their arguments by position, so a row's keys and the indexes its function uses
 * must be changed together. Each function returns JSON text or an error, which goes to the call's
 * responder.
 */
#include "app/command_table.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "app/arguments.hpp"
#include "app/startup_file.hpp"
#include "base/json_text.hpp"
#include "export/export.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "images/images.hpp"

namespace penrill::app::commands {

namespace {

using Arguments = std::vector<std::string>;
// A synchronous command answers with the JSON text of its result.
using Run = Result<std::string> (*)(Arguments&);

// Where a command's work runs. Work that may take long (a large folder, a
// large image, Pandoc) runs on the task runtime so the window stays
// responsive; its answer still reaches the page on the main thread.
enum class RunsOn { MainThread, TaskRuntime };

// One row of the table. A function is run only after all of its `keys` were read, which is why the
// functions index their arguments without checking the size. `keys` does not own its strings, so
// it must point at arrays that live as long as the table.
struct Command {
  std::string_view name;
  std::span<const std::string_view> keys;
  Run run;
  RunsOn runs_on = RunsOn::MainThread;
  // A last argument holding a list of strings, whose items follow the
  // string arguments of `keys`.
  std::string_view list_key = {};
};

// The result text is handed on as it is, so a command must already have encoded it as JSON.
void answer(shell::Responder& responder, Result<std::string> result) {
  if (result) {
    responder.succeed(std::move(result.value()));
  } else {
    responder.fail(result.error());
  }
}

// Takes over the arguments and the responder, because the dispatcher returns, and its locals end,
// without waiting for the task.
void run_on_task_runtime(Run run, Arguments args, shell::Responder responder,
                         shell::AppHandle& app) {
  struct Job {
    Run run;
    Arguments args;
    shell::Responder responder;
  };
  // Sharing the job lets the lambda be copied without copying the arguments or the responder; the
  // last copy to go frees them.
  auto job = std::make_shared<Job>(Job{run, std::move(args), std::move(responder)});
  app.spawn([job] { answer(job->responder, job->run(job->args)); });
}

// For commands that have nothing to report but success: the page gets a JSON null, or the error.
Result<std::string> as_null(const Status& status) {
  if (!status) return fail(status.error());
  return std::string(kJsonNull);
}

// The order in each array is the order of the arguments: with kPathContent, args[0] is the path
// and args[1] the content.
constexpr std::array<std::string_view, 0> kNoKeys{};
constexpr std::array<std::string_view, 1> kPath{"path"};
constexpr std::array<std::string_view, 2> kPathContent{"path", "content"};
constexpr std::array<std::string_view, 2> kFromNewName{"from", "newName"};
constexpr std::array<std::string_view, 2> kFromDestDir{"from", "destDir"};
constexpr std::array<std::string_view, 3> kExportPandoc{"markdown", "format", "outPath"};
constexpr std::array<std::string_view, 3> kDirNameData{"dir", "name", "data"};
constexpr std::array<std::string_view, 1> kDocumentPath{"documentPath"};
constexpr std::array<std::string_view, 2> kFromDirToDir{"fromDir", "toDir"};

// Like the other functions here, it may move strings out of `args`, since each call has a list of
// its own that is not used again.
Result<std::string> run_list_dir(Arguments& args) {
  auto entries = fs_cmds::list_dir(std::move(args[0]));
  if (!entries) return fail(entries.error());
  return fs_cmds::entries_to_json(entries.value());
}

Result<std::string> run_open_file(Arguments& args) {
  auto text = fs_cmds::open_file(std::move(args[0]));
  if (!text) return fail(text.error());
  return json_string(text.value());
}

Result<std::string> run_save_file(Arguments& args) {
  return as_null(fs_cmds::save_file(std::move(args[0]), std::move(args[1])));
}

Result<std::string> run_rename_path(Arguments& args) {
  return as_null(fs_cmds::rename_path(std::move(args[0]), std::move(args[1])));
}

Result<std::string> run_move_to_dir(Arguments& args) {
  return as_null(fs_cmds::move_to_dir(std::move(args[0]), std::move(args[1])));
}

Result<std::string> run_delete_path(Arguments& args) {
  return as_null(fs_cmds::delete_path(std::move(args[0])));
}

Result<std::string> run_export_pandoc(Arguments& args) {
  auto exported =
      exports::export_pandoc(std::move(args[0]), std::move(args[1]), std::move(args[2]));
  if (!exported) return fail(exported.error());
  return json_string(exported.value());
}

// Answers with the file name chosen inside the document's assets folder.
Result<std::string> run_save_image(Arguments& args) {
  auto name = images::save_image(std::move(args[0]), std::move(args[1]), std::move(args[2]));
  if (!name) return fail(name.error());
  return json_string(name.value());
}

// Answers, for each address after the document's path, in order:
// {"address", "kind", "path"} (see images::find_image_file).
Result<std::string> run_image_files(Arguments& args) {
  nlohmann::json answer = nlohmann::json::array();
  // Index 0 is the document's path, so addresses start at 1: a path and two addresses give two
  // objects, a path alone gives an empty array.
  for (size_t i = 1; i < args.size(); ++i) {
    // The address goes first here, the reverse of their order in `args`.
    auto file = images::find_image_file(args[i], args[0]);
    answer.push_back({{"address", args[i]},
                      {"kind", images::image_file_kind_name(file.kind)},
                      {"path", file.path}});
  }
  return json_text(answer);
}

Result<std::string> run_image_data_url(Arguments& args) {
  auto url = images::image_data_url(args[0]);
  if (!url) return fail(url.error());
  return json_string(url.value());
}

// Answers, for each address after the two folders, in order:
// {"address", "outcome", "error"} (see images::copy_images).
Result<std::string> run_copy_images(Arguments& args) {
  // Both folders are required keys, so skipping two is valid even when the list of addresses is
  // empty.
  std::vector<std::string> addresses(args.begin() + 2, args.end());
  auto copies = images::copy_images(args[0], args[1], addresses);
  // An error here fails the whole command; trouble with a single image is reported in that image's
  // own "error" field below.
  if (!copies) return fail(copies.error());
  nlohmann::json answer = nlohmann::json::array();
  for (size_t i = 0; i < addresses.size(); ++i) {
    // Pairs copies with addresses by index, which relies on one entry for each address, in the
    // same order.
    const images::ImageCopy& copy = copies.value()[i];
    answer.push_back({{"address", addresses[i]},
                      {"outcome", images::copy_outcome_name(copy.outcome)},
                      {"error", copy.error}});
  }
  return json_text(answer);
}

// Its row has no keys, so arguments the page sends along are not looked at.
Result<std::string> run_get_startup_file(Arguments&) {
  return json_optional_string(startup::get_startup_file());
}

// A row that names no place to run stays on the main thread. "image_files" spells it out because
// the list key comes after that field.
constexpr std::array kCommands{
    Command{"list_dir", kPath, run_list_dir, RunsOn::TaskRuntime},
    Command{"open_file", kPath, run_open_file},
    Command{"save_file", kPathContent, run_save_file},
    Command{"rename_path", kFromNewName, run_rename_path},
    Command{"move_to_dir", kFromDestDir, run_move_to_dir},
    Command{"delete_path", kPath, run_delete_path},
    Command{"export_pandoc", kExportPandoc, run_export_pandoc, RunsOn::TaskRuntime},
    Command{"get_startup_file", kNoKeys, run_get_startup_file},
    Command{"save_image", kDirNameData, run_save_image},
    Command{"image_files", kDocumentPath, run_image_files, RunsOn::MainThread, "addresses"},
    Command{"image_data_url", kPath, run_image_data_url, RunsOn::TaskRuntime},
    Command{"copy_images", kFromDirToDir, run_copy_images, RunsOn::TaskRuntime, "addresses"},
};

// Names must match exactly, and the first match wins. The pointer leads into the constant table,
// so it stays valid.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool dispatch(shell::Invocation& call, shell::AppHandle& app) {
  const Command* command = find_command(call.command);
  // The responder is left untouched here, so the shell can still answer the call.
  if (!command) return false;

  auto arguments = read_string_args(call.args, command->name, command->keys);
  if (!arguments) {
    // A failed reading still returns true below: the command exists and its call has now been
    // answered.
    call.responder.fail(arguments.error());
    return true;
  }
  if (!command->list_key.empty()) {
    auto items = read_string_list_arg(call.args, command->name, command->list_key);
    if (!items) {
      call.responder.fail(items.error());
      return true;
    }
    // List items follow the fixed strings: "copy_images" with two addresses ends up with four
    // arguments, the addresses at indexes 2 and 3.
    for (std::string& item : items.value()) arguments.value().push_back(std::move(item));
  }
  if (command->runs_on == RunsOn::TaskRuntime) {
    // The responder is moved away, so the call must not be answered here any more.
    run_on_task_runtime(command->run, std::move(arguments.value()), std::move(call.responder), app);
    return true;
  }
  answer(call.responder, command->run(arguments.value()));
  return true;
}

}  // namespace penrill::app::commands
