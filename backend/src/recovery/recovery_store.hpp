#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// Recovery copies of unsaved documents: one file per running instance in a
// private folder, named after the instance so that no other running instance
// ever takes it, and offered again once that instance no longer runs.
namespace penrill::recovery {

// One run of the program on this machine: the boot, the process id and the
// process's start time (in clock ticks since boot). Process ids are reused;
// the three together are not.
struct Instance {
  std::string boot_id;  // 32 hexadecimal digits
  pid_t pid = 0;
  unsigned long long start_ticks = 0;

  bool operator==(const Instance&) const = default;
};

// This process.
Instance this_instance();

// The identity of process `pid` in this boot, when it runs.
std::optional<Instance> running_instance(pid_t pid);

// Whether the process that `instance` names still runs.
bool instance_running(const Instance& instance);

// What a recovery file holds.
struct Record {
  std::optional<std::string> path;  // none for an untitled document
  std::string text;
  // The state of the document's file that the text started from, as the
  // watcher put it (an opaque token), so that a restored text still knows
  // whether the file changed since.
  std::optional<std::string> baseline;
};

std::string record_to_json(const Record& record);
std::optional<Record> record_from_json(std::string_view json);

// $XDG_STATE_HOME/penrill/recovery (by default ~/.local/state/penrill/recovery).
std::string default_folder();

struct Leftover {
  std::string id;  // the name of the claimed file in the folder
  Record record;
};

// The recovery files of one instance. Not thread-safe: the owner uses it from
// one thread at a time.
class Store {
 public:
  Store(std::string folder, Instance self);

  const std::string& folder() const { return folder_; }
  // The file that holds this instance's open document.
  std::string own_file() const;

  // Replaces this instance's file atomically (a private temporary file,
  // flushed, then renamed over it); mode 0600 in a folder of mode 0700.
  Status write(const Record& record);
  // Removes this instance's file; a missing file is no failure.
  Status remove();

  // Takes over the files left by instances that no longer run, and this
  // instance's own file (left by an earlier page of this process), oldest first:
  // each is renamed to a name of this instance, so two instances starting
  // together never both offer it, and it is offered again should this one end
  // before it was answered. Unreadable files are left alone; temporary files
  // of ended instances are removed.
  std::vector<Leftover> claim_leftovers();
  // A claimed file becomes this instance's own file.
  Status restore(const std::string& id);
  // A claimed file is removed.
  Status discard(const std::string& id);

 private:
  std::string prefix() const;
  bool is_own_claim(const std::string& id) const;

  std::string folder_;
  Instance self_;
  unsigned next_claim_ = 1;
};

}  // namespace penrill::recovery
