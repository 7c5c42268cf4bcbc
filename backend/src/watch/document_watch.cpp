/*
 * Compares the followed file with a baseline fingerprint and calls the notify callback once for
 * each new difference. follow() picks the baseline and starts the folder monitors. Their events
 * only arm a one-shot timer, after which run_check() looks at the disk through assess(), the same
 * comparison that check() makes on request. The observe_ methods renew the baseline after the
 * program's own reads and writes, so that these compare as same. The baseline, the last reported
 * version and moved_by_us_ belong together: rebase() and follow() reset all three.
 */
#include "watch/document_watch.hpp"

#include <filesystem>

#include "base/path_text.hpp"

namespace penrill::watch {

namespace {

// A fixed version, so a file that stays missing is told of once.
constexpr std::string_view kMissingVersion = "missing";

// `other` is null for events that involve a single file, and the target watch is empty when no
// link is followed; g_file_equal() needs two real files.
bool same_file(GFile* a, GFile* b) { return a && b && g_file_equal(a, b); }

}  // namespace

const char* disk_state_name(DiskState state) {
  switch (state) {
    case DiskState::same:
      return "same";
    case DiskState::changed:
      return "changed";
    case DiskState::missing:
      return "missing";
  }
  return "same";
}

DocumentWatch::DocumentWatch(Notify notify, unsigned settle_ms)
    : notify_(std::move(notify)), settle_ms_(settle_ms) {}

// The signal handlers and the timer hold a bare `this`, so both must go before the object does.
DocumentWatch::~DocumentWatch() {
  stop_monitor();
  if (check_source_) g_source_remove(check_source_);
}

std::string DocumentWatch::follow(const std::string& path,
                                  const std::optional<std::string>& baseline) {
  std::string absolute = absolute_path(path);
  // A token that does not parse counts as none, and the baseline is then chosen as if it had not
  // been given.
  std::optional<Fingerprint> given = baseline ? from_token(*baseline) : std::nullopt;
  if (absolute == path_ && !given) return to_token(baseline_);

  stop_monitor();
  page_path_ = path;
  path_ = absolute;
  reported_.reset();
  moved_by_us_ = false;
  if (path_.empty()) {
    baseline_ = Fingerprint{};
    return to_token(baseline_);
  }
  if (given) {
    baseline_ = *given;
  } else if (last_io_ && last_io_->path == path_) {
    baseline_ = last_io_->fingerprint;
  } else {
    baseline_ = fingerprint_of(path_);
  }
  start_monitor();
  // A change made between the last read and now has no event of its own.
  // A restored text's baseline is older by nature: Save asks about it.
  if (!given) schedule_check();
  return to_token(baseline_);
}

Assessment DocumentWatch::check(const std::string& path) {
  if (path_.empty() || absolute_path(path) != path_) return {DiskState::same, {}};
  return assess();
}

std::optional<std::string> DocumentWatch::baseline_token(const std::string& path) const {
  if (path_.empty() || absolute_path(path) != path_) return std::nullopt;
  return to_token(baseline_);
}

void DocumentWatch::observe_read(const std::string& path) {
  observe_read_as(path, fingerprint_of(path));
}

void DocumentWatch::observe_read(const std::string& path, uint64_t content_hash) {
  Fingerprint read = status_of(path);
  read.hashed = read.exists;
  read.hash = content_hash;
  observe_read_as(path, read);
}

void DocumentWatch::observe_read(const std::string& path, const Fingerprint& before,
                                 uint64_t content_hash) {
  Fingerprint read = before;
  read.hashed = read.exists;
  read.hash = content_hash;
  observe_read_as(path, read);
}

void DocumentWatch::observe_read_as(const std::string& path, const Fingerprint& read) {
  Io io{absolute_path(path), read};
  // A file that was missing or could not be hashed leaves the baseline and last_io_ as they were.
  if (!io.fingerprint.exists || !io.fingerprint.hashed) return;
  if (!path_.empty() && io.path == path_) rebase(io.fingerprint);
  // Remembered even when another file is followed, so that a later follow() of this path can start
  // from it.
  last_io_ = std::move(io);
}

void DocumentWatch::observe_write(const std::string& path, const std::string& content) {
  Fingerprint status = status_of(path);
  // The size is a cheap first test that avoids reading the file back when the write plainly did
  // not land.
  if (!status.exists || status.size != content.size()) return;
  Fingerprint written = fingerprint_of(path);
  // Only a write that left exactly this text on disk becomes the baseline.
  if (!written.hashed || written.hash != content_hash(content)) return;
  Io io{absolute_path(path), written};
  if (!path_.empty() && io.path == path_) rebase(written);
  last_io_ = std::move(io);
}

void DocumentWatch::observe_removal(const std::string& path) {
  if (path_.empty()) return;
  std::string removed = absolute_path(path);
  // Matches the path itself or a folder above it: removing /a/b covers /a/b/c.md, but not
  // /a/bc.md, where the prefix is followed by "c" instead of a slash. The size test keeps the
  // index in range.
  bool covers = path_ == removed || (path_.size() > removed.size() && path_.starts_with(removed) &&
                                     (removed.ends_with('/') || path_[removed.size()] == '/'));
  // Set only when the file is really gone, so a command that failed does not silence a later
  // removal by another program.
  if (covers && !status_of(path_).exists) moved_by_us_ = true;
}

void DocumentWatch::rebase(const Fingerprint& fingerprint) {
  baseline_ = fingerprint;
  reported_.reset();
  moved_by_us_ = false;
}

// Goes from cheap to costly: existence, then status, then a hash of the whole content.
Assessment DocumentWatch::assess() {
  Fingerprint now = status_of(path_);
  if (!now.exists) return {DiskState::missing, std::string(kMissingVersion)};
  if (baseline_.exists && now.same_status(baseline_)) return {DiskState::same, to_token(now)};
  now = fingerprint_of(path_);
  if (now.same_content(baseline_)) {
    // Touched or rewritten with the same text: keep the new status so the
    // next look is cheap again.
    baseline_ = now;
    return {DiskState::same, to_token(now)};
  }
  // The version names the content only, so that touching a file already
  // asked about does not ask again.
  return {DiskState::changed, "changed:" + std::to_string(now.size) + ":" +
                                  (now.hashed ? std::to_string(now.hash) : "unreadable")};
}

void DocumentWatch::start_monitor() {
  start_monitor_on(path_watched_, path_);
  // A symbolic link is followed at the file it leads to as well.
  std::error_code error;
  // Fails when the file is missing, and then only the path's own folder is watched. The result
  // also differs from path_ when a folder on the way is a link.
  std::filesystem::path target = std::filesystem::canonical(path_, error);
  if (!error && target != std::filesystem::path(path_)) {
    start_monitor_on(target_watched_, target.string());
  }
}

void DocumentWatch::start_monitor_on(Watched& watched, const std::string& path) {
  watched.file = GRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  watched.folder = GRef<GFile>::adopt(g_file_get_parent(watched.file.get()));
  if (!watched.folder) return;
  GError* error = nullptr;
  // With WATCH_MOVES a rename arrives as one event carrying both files, which is why concerns()
  // looks at `other` too.
  watched.monitor = GRef<GFileMonitor>::adopt(
      g_file_monitor_directory(watched.folder.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
  if (!watched.monitor) {
    // Without a monitor (an unwatchable folder) Save still compares the file
    // with its baseline before it writes.
    g_clear_error(&error);
    return;
  }
  g_file_monitor_set_rate_limit(watched.monitor.get(), 50);
  g_signal_connect(watched.monitor.get(), "changed", G_CALLBACK(on_monitor_event), this);
}

void DocumentWatch::stop_monitor() {
  stop_monitor_on(path_watched_);
  stop_monitor_on(target_watched_);
}

void DocumentWatch::stop_monitor_on(Watched& watched) {
  if (watched.monitor) {
    g_signal_handlers_disconnect_by_data(watched.monitor.get(), this);
    g_file_monitor_cancel(watched.monitor.get());
  }
  watched = {};
}

// Events about the file itself, a file renamed over it or away from it, or
// its folder.
bool DocumentWatch::concerns(const Watched& watched, GFile* file, GFile* other) const {
  return same_file(file, watched.file.get()) || same_file(other, watched.file.get()) ||
         same_file(file, watched.folder.get());
}

void DocumentWatch::on_monitor_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                                     gpointer data) {
  auto* self = static_cast<DocumentWatch*>(data);
  if (self->concerns(self->path_watched_, file, other) ||
      self->concerns(self->target_watched_, file, other)) {
    self->schedule_check();
  }
}

void DocumentWatch::schedule_check() {
  // Later events of a burst do not push the check back, so a file written without pause is still
  // checked: with 100 ms, events at 0, 40 and 90 ms share one check at about 100 ms.
  if (check_source_) return;
  check_source_ = g_timeout_add(
      settle_ms_,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<DocumentWatch*>(data);
        // Forgotten before run_check(), because the source ends with this return and a callback
        // that follows another file must be able to arm a new check.
        self->check_source_ = 0;
        self->run_check();
        return G_SOURCE_REMOVE;
      },
      this);
}

void DocumentWatch::run_check() {
  if (path_.empty()) return;
  Assessment found = assess();
  if (found.state == DiskState::same) {
    // Once the file matches again, the same change made a second time is news.
    reported_.reset();
    return;
  }
  // Silent only while the file is missing; if one with other content appears at the path, it is
  // still told as changed.
  if (found.state == DiskState::missing && moved_by_us_) return;
  if (reported_ == found.version) return;
  reported_ = found.version;
  if (notify_) notify_(page_path_, found.state);
}

}  // namespace penrill::watch
