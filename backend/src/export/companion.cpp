#include "export/companion.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/gobject_ptr.hpp"
#include "base/system_error.hpp"
#include "base/utf8_text.hpp"
#include "export/messages.hpp"

namespace penrill::exports {

namespace {

std::string message_of(const GError* error, const char* otherwise) {
  return error && error->message ? error->message : otherwise;
}

}  // namespace

Result<std::string> companion_path() {
  std::error_code error;
  // The kernel's record of the running file: already free of links.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(system_error_text(error.value()));
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty()) return fail(messages::no_parent_folder(executable.string()));
  return (folder / "pandoc").string();
}

std::string collected_lines(std::string_view bytes) {
  std::string lines;
  lines.reserve(bytes.size() + bytes.size() / 64 + 1);
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
    append_text(lines, bytes.substr(0, length));
    lines.push_back('\n');
    bytes.remove_prefix(length);
  }
  return lines;
}

Result<ChildOutcome> run_to_end(const std::string& program, const std::vector<std::string>& args) {
  // Each argument reaches the process as a C string, which ends at the first
  // NUL byte: an output path holding one would name another file.
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return fail(std::string(messages::kNulInArgument));
  }
  std::vector<const char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(program.c_str());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  GError* raw_error = nullptr;
  auto child = GRef<GSubprocess>::adopt(g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &raw_error));
  if (!child) {
    GErrorPtr error(raw_error);
    return fail(message_of(error.get(), "the process could not be started"));
  }

  // No input: the pipe is closed at once. Both output pipes are drained
  // together, so a child that fills one of them never stalls.
  GBytesPtr no_input(g_bytes_new_static("", 0));
  GBytes* raw_output = nullptr;
  GBytes* raw_standard_error = nullptr;
  gboolean communicated = g_subprocess_communicate(child.get(), no_input.get(), nullptr,
                                                   &raw_output, &raw_standard_error, &raw_error);
  GBytesPtr output(raw_output);
  GBytesPtr standard_error(raw_standard_error);
  if (!communicated) {
    GErrorPtr error(raw_error);
    // The streams broke off; still wait for the child so none is left behind.
    g_subprocess_wait(child.get(), nullptr, nullptr);
    ChildOutcome outcome;
    outcome.standard_error = collected_lines(message_of(error.get(), "reading its output failed"));
    return outcome;
  }

  ChildOutcome outcome;
  outcome.succeeded =
      g_subprocess_get_if_exited(child.get()) && g_subprocess_get_exit_status(child.get()) == 0;
  if (standard_error) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(standard_error.get(), &size));
    outcome.standard_error = collected_lines(std::string_view(data ? data : "", size));
  }
  return outcome;
}

}  // namespace penrill::exports
