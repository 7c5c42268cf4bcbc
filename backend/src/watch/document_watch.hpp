#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "base/gobject_ptr.hpp"
#include "watch/fingerprint.hpp"

namespace penrill::watch {

// How the open document's file stands against the state it was last read or
// written in by this program.
enum class DiskState {
  same,     // untouched, or rewritten with the same text
  changed,  // another program changed it
  missing,  // deleted, or moved away
};

const char* disk_state_name(DiskState state);

struct Assessment {
  DiskState state = DiskState::same;
  // Names the state found on disk, so that the page can tell a change it has
  // already asked about from a newer one.
  std::string version;
};

// Watches the open document's file through a monitor on its folder (which
// also sees a new file renamed over it), and tells of changes made by other
// programs. The program's own reads and writes of the file, and renames,
// moves and deletions made through its commands, are told to it and do not
// count. Lives on the main thread.
class DocumentWatch {
 public:
  using Notify = std::function<void(const std::string& path, DiskState state)>;

  // `notify` hears of each new outside change `settle_ms` after the first
  // event of a burst, with the path as the page gave it.
  explicit DocumentWatch(Notify notify, unsigned settle_ms = 100);
  ~DocumentWatch();
  DocumentWatch(const DocumentWatch&) = delete;
  DocumentWatch& operator=(const DocumentWatch&) = delete;

  // Follows the file at `path` ("" follows nothing) and answers the token of
  // its baseline. The baseline is `baseline` when that is a valid token (a
  // text restored from a recovery copy), otherwise the program's last read or
  // write of that file, otherwise the file as it is now. Following the path
  // that is already followed, without a token, changes nothing.
  std::string follow(const std::string& path, const std::optional<std::string>& baseline);

  // The followed file against its baseline, now. Any other path is "same".
  Assessment check(const std::string& path);

  // The baseline token when `path` is the followed file.
  std::optional<std::string> baseline_token(const std::string& path) const;

  // The program read `path` (a document was opened).
  void observe_read(const std::string& path);
  // The same for a read whose text's content_hash is known and whose file is
  // as it was when read: the file is not read again to hash it.
  void observe_read(const std::string& path, uint64_t content_hash);
  // The same for a read whose file had the status `before` when it was
  // opened, before the read: a change made during or after the read then
  // differs from the baseline, never becomes it.
  void observe_read(const std::string& path, const Fingerprint& before, uint64_t content_hash);
  // The program tried to write `content` to `path`; only a write that is on
  // disk counts.
  void observe_write(const std::string& path, const std::string& content);
  // The program renamed, moved or deleted `path` (with all below it).
  void observe_removal(const std::string& path);

 private:
  struct Io {
    std::string path;  // absolute
    Fingerprint fingerprint;
  };

  void start_monitor();
  void stop_monitor();
  void schedule_check();
  void run_check();
  Assessment assess();
  void rebase(const Fingerprint& fingerprint);
  void observe_read_as(const std::string& path, const Fingerprint& read);
  static void on_monitor_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                               gpointer self);

  Notify notify_;
  unsigned settle_ms_;
  std::string page_path_;  // as the page gave it
  std::string path_;       // absolute, "" when nothing is followed
  Fingerprint baseline_;
  std::optional<std::string> reported_;  // the version last told of
  bool moved_by_us_ = false;
  std::optional<Io> last_io_;
  // A file and the monitor on its folder: the followed path, and the file a
  // symbolic link there leads to (whose changes the link's folder never sees).
  struct Watched {
    GRef<GFile> file;
    GRef<GFile> folder;
    GRef<GFileMonitor> monitor;
  };
  void start_monitor_on(Watched& watched, const std::string& path);
  void stop_monitor_on(Watched& watched);
  bool concerns(const Watched& watched, GFile* file, GFile* other) const;

  Watched path_watched_;
  Watched target_watched_;
  guint check_source_ = 0;
};

}  // namespace penrill::watch
