/*
 * Keeps recovery records as JSON files whose names carry their owner: boot id, process id and
 * start time, then a claim number for files taken over. A write goes to a temporary file that is
 * renamed onto the instance's own name. At a later start, claim_leftovers parses the names, asks
 * /proc whether each owner still runs, and renames the files of ended owners to claims of this
 * instance. Restore and discard then accept only such claims. Rename is what settles ownership
 * between processes, so no lock file is needed.
 */
#include "recovery/recovery_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/json_text.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"

namespace penrill::recovery {

namespace {


constexpr std::string_view kSuffix = ".json";
constexpr std::string_view kTempPrefix = ".tmp-";

// Reads to the end of the stream without asking for the size first, since files under /proc report
// a size of 0. An empty file gives an empty string, not nullopt.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string boot_id() {
  std::string id = read_small_file("/proc/sys/kernel/random/boot_id").value_or("");
  // The kernel writes the id with dashes and a newline. Dropping them leaves 32 digits and keeps
  // the dash free as the separator in file names.
  std::erase_if(id, [](char c) { return !g_ascii_isxdigit(c); });
  return id;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot. The
// command name (field 2) may hold spaces and parentheses, so fields are
// counted after its closing parenthesis.
std::optional<unsigned long long> start_ticks(pid_t pid) {
  auto stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  // The text after the parenthesis begins with field 3, so counting starts there: for "7 (a b) S 1
  // ..." the first word read is "S", index 3.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) {
      unsigned long long ticks = 0;
      auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
      if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
      return ticks;
    }
  }
  return std::nullopt;
}

// Accepts a number only when it fills the whole text: "42" passes, while "", "42x" and a value too
// large for the type fail.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string instance_prefix(const Instance& instance) {
  return instance.boot_id + "-" + std::to_string(instance.pid) + "-" +
         std::to_string(instance.start_ticks);
}

// "<boot>-<pid>-<start>" with an optional "-<claim>" after it.
struct Owner {
  Instance instance;
  unsigned claim = 0;  // 0: the instance's own document file
};

// Splits at every dash and checks each part. A boot id followed by "-4321-9000" gives pid 4321,
// start 9000 and claim 0; with "-2" added, the claim is 2. A written claim of 0 is rejected
// because 0 stands for the file without a claim number.
std::optional<Owner> parse_owner(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  Owner owner;
  if (parts[0].size() != 32 ||
      !std::all_of(parts[0].begin(), parts[0].end(), [](char c) { return g_ascii_isxdigit(c); })) {
    return std::nullopt;
  }
  owner.instance.boot_id = std::string(parts[0]);
  if (!parse_number(parts[1], owner.instance.pid) || owner.instance.pid <= 0) return std::nullopt;
  if (!parse_number(parts[2], owner.instance.start_ticks)) return std::nullopt;
  if (parts.size() == 4 && (!parse_number(parts[3], owner.claim) || owner.claim == 0)) {
    return std::nullopt;
  }
  return owner;
}

// The name must be longer than the suffix, so ".json" alone is no record. Folder entries such as
// "." and ".." also end here.
std::optional<Owner> parse_record_name(std::string_view name) {
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  return parse_owner(name.substr(0, name.size() - kSuffix.size()));
}

// ".tmp-<boot>-<pid>-<start>-XXXXXX": the owner of a temporary file.
std::optional<Instance> parse_temp_name(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  // The last dash separates the random ending from the owner, which has dashes of its own.
  auto dash = name.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto owner = parse_owner(name.substr(0, dash));
  if (!owner || owner->claim != 0) return std::nullopt;
  return owner->instance;
}

// Makes a rename in `folder` survive a power cut.
void sync_folder(const std::string& folder) {
  // A failure here is not reported: the rename has already taken effect, and only its survival of
  // a power cut is less certain.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

// An unreadable start time becomes 0, which still gives three parts for the file name.
Instance this_instance() {
  Instance self;
  self.boot_id = boot_id();
  self.pid = ::getpid();
  self.start_ticks = start_ticks(self.pid).value_or(0);
  return self;
}

std::optional<Instance> running_instance(pid_t pid) {
  auto ticks = start_ticks(pid);
  if (!ticks) return std::nullopt;
  return Instance{boot_id(), pid, *ticks};
}

// The boot is compared first, because a process id from an earlier boot says nothing about the
// processes of this one. Then the start time tells a reused id apart: if the file says 5000 and
// the process now started at 91000, the owner has ended.
bool instance_running(const Instance& instance) {
  if (instance.boot_id != boot_id()) return false;
  auto ticks = start_ticks(instance.pid);
  return ticks && *ticks == instance.start_ticks;
}

std::string record_to_json(const Record& record) {
  nlohmann::json json = {
      {"path", record.path ? nlohmann::json(*record.path) : nlohmann::json(nullptr)},
      {"baseline", record.baseline ? nlohmann::json(*record.baseline) : nlohmann::json(nullptr)},
      {"text", record.text},
  };
  return json_text(json);
}

// Parsing without exceptions turns malformed text into a discarded value, which is not an object
// and so gives nullopt. Only "text" is required; a path or baseline that is missing, null or not a
// string is read as absent.
std::optional<Record> record_from_json(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto text_field = json.find("text");
  if (text_field == json.end() || !text_field->is_string()) return std::nullopt;
  Record record;
  record.text = text_field->get<std::string>();
  auto optional_string = [&json](const char* key) -> std::optional<std::string> {
    auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  record.path = optional_string("path");
  record.baseline = optional_string("baseline");
  return record;
}

std::string default_folder() { return std::string(g_get_user_state_dir()) + "/penrill/recovery"; }

Store::Store(std::string folder, Instance self)
    : folder_(std::move(folder)), self_(std::move(self)) {}

std::string Store::prefix() const { return instance_prefix(self_); }

std::string Store::own_file() const { return folder_ + "/" + prefix() + std::string(kSuffix); }

// Ids come from the page, so each must parse as a record name with this instance as owner and a
// claim number. That rules out the own file, the files of other instances and anything with a
// slash.
bool Store::is_own_claim(const std::string& id) const {
  auto owner = parse_record_name(id);
  return owner && owner->instance == self_ && owner->claim != 0;
}

Status Store::write(const Record& record) {
  auto failed = [this](int error) {
    return fail("Cannot keep a recovery copy in " + folder_ + ": " + system_error_text(error));
  };
  // An existing folder counts as success and keeps its mode; 0700 applies to the folders created
  // here.
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) return failed(errno);

  std::string temp = folder_ + "/" + std::string(kTempPrefix) + prefix() + "-XXXXXX";
  // mkostemp creates the file with mode 0600 and fails rather than reuse a name.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return failed(errno);
  // The error is passed by value, so closing and unlinking cannot change the errno that gets
  // reported.
  auto abandon = [&temp, &fd, &failed](int error) {
    fd.close_checked();
    ::unlink(temp.c_str());
    return failed(error);
  };
  // Sets the mode exactly, whatever the umask removed at creation.
  if (::fchmod(fd.get(), 0600) != 0) return abandon(errno);
  if (int error = write_all(fd.get(), record_to_json(record))) return abandon(error);
  // The contents must reach the disk before the rename. Otherwise a power cut could leave the
  // final name on an incomplete file, with the previous copy already replaced.
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (int error = fd.close_checked()) return abandon(error);
  if (::rename(temp.c_str(), own_file().c_str()) != 0) {
    // Saved before unlink, which may set errno itself.
    int error = errno;
    ::unlink(temp.c_str());
    return failed(error);
  }
  sync_folder(folder_);
  return success();
}

// Touches only the own file; copies claimed from ended instances stay until they are restored or
// discarded.
Status Store::remove() {
  if (::unlink(own_file().c_str()) != 0 && errno != ENOENT) {
    return fail("Cannot remove the recovery copy " + own_file() + ": " + system_error_text(errno));
  }
  return success();
}

std::vector<Leftover> Store::claim_leftovers() {
  struct Found {
    std::string id;
    Record record;
    struct timespec modified;
  };
  std::vector<Found> found;
  UniqueDir dir(::opendir(folder_.c_str()));
  if (!dir) return {};
  // All names are gathered before any file is touched, because the loop below renames and unlinks
  // in this same folder, and readdir does not promise whether such changes show up.
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  dir.reset();

  for (const std::string& name : names) {
    std::string path = folder_ + "/" + name;
    // This instance's own copy is a leftover too when its page starts again
    // (the page's process ended and the window loaded it anew).
    bool own_copy = path == own_file();
    if (auto temp_owner = parse_temp_name(name)) {
      if (*temp_owner != self_ && !instance_running(*temp_owner)) ::unlink(path.c_str());
      continue;
    }
    auto owner = parse_record_name(name);
    // Files of running instances are passed over, and so are claims this instance already holds.
    if (!own_copy && (!owner || owner->instance == self_ || instance_running(owner->instance))) {
      continue;
    }
    auto text = read_small_file(path);
    if (!text) continue;
    auto record = record_from_json(*text);
    // Checked before the rename, so a file that cannot be understood keeps its name.
    if (!record) continue;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) continue;
    // The first claim ends in "-1.json". The number advances only after a successful rename, so a
    // lost race leaves it for the next file.
    std::string id = prefix() + "-" + std::to_string(next_claim_) + std::string(kSuffix);
    // Another instance that claimed it first has moved it away: skip it.
    if (::rename(path.c_str(), (folder_ + "/" + id).c_str()) != 0) continue;
    ++next_claim_;
    found.push_back(Found{std::move(id), std::move(*record), status.st_mtim});
  }
  if (!found.empty()) sync_folder(folder_);

  // Renaming keeps the modification time, so this orders by when the text was last written.
  // Seconds decide before nanoseconds: 100 s and 900 ns comes before 101 s and 5 ns.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    return a.modified.tv_nsec < b.modified.tv_nsec;
  });
  std::vector<Leftover> leftovers;
  for (Found& item : found)
    leftovers.push_back(Leftover{std::move(item.id), std::move(item.record)});
  return leftovers;
}

// The rename replaces the own file if there is one, and the claim's id stops being valid.
Status Store::restore(const std::string& id) {
  if (!is_own_claim(id)) return fail("No recovery copy named " + id);
  if (::rename((folder_ + "/" + id).c_str(), own_file().c_str()) != 0) {
    return fail("Cannot restore the recovery copy " + id + ": " + system_error_text(errno));
  }
  sync_folder(folder_);
  return success();
}

Status Store::discard(const std::string& id) {
  if (!is_own_claim(id)) return fail("No recovery copy named " + id);
  // A claim that is already gone counts as discarded.
  if (::unlink((folder_ + "/" + id).c_str()) != 0 && errno != ENOENT) {
    return fail("Cannot remove the recovery copy " + id + ": " + system_error_text(errno));
  }
  return success();
}

}  // namespace penrill::recovery
