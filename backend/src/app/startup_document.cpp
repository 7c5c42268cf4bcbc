#include "app/startup_document.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json_text.hpp"
#include "base/utf8_text.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "watch/fingerprint.hpp"

namespace penrill::app::startup {

namespace {

constexpr const char* kBodyType = "text/plain; charset=utf-8";

// The status of `path` while it names a regular file; none otherwise (a file
// of another kind is read again when handed over).
std::optional<watch::Fingerprint> regular_status(const std::string& path) {
  struct stat found;
  if (::stat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return std::nullopt;
  return watch::status_of(path);
}

bool same_status(const std::optional<watch::Fingerprint>& a,
                 const std::optional<watch::Fingerprint>& b) {
  return a && b && a->same_status(*b);
}

// What one read hands over: the first answer's body, the rest of a text in
// two parts, and the hash of a text that was read. Made on the reading
// thread, so that handing a long text over keeps the main thread, which
// serves the page's other files, free.
struct Handover {
  std::string body;
  std::optional<std::string> rest;
  std::optional<uint64_t> hash;
};

// The body for a text that was read: its line, then `shown` (the whole
// text, or only its first part when there is a rest).
std::string read_body(const std::string& path, std::string_view shown, bool rest) {
  std::string head = "{\"path\":" + json_string(path) + (rest ? ",\"rest\":true}\n" : "}\n");
  std::string body;
  body.reserve(head.size() + shown.size());
  body += head;
  body += shown;
  return body;
}

Handover prepare(const std::optional<std::string>& path, const Result<std::string>& text) {
  Handover made;
  if (!path || !text) {
    made.body = startup_document_body(path, text);
    return made;
  }
  made.hash = watch::content_hash(text.value());
  size_t cut = first_part_end(text.value());
  if (cut < text.value().size()) made.rest = text.value().substr(cut);
  made.body =
      read_body(*path, std::string_view(text.value()).substr(0, cut), made.rest.has_value());
  return made;
}

struct EarlyRead {
  Handover handover;
  // The file's state while it was read; none when it changed meanwhile or is
  // not a regular file (it is then read again when handed over).
  std::optional<watch::Fingerprint> status;
};

// Runs `work` at a later turn of the main loop, also when called while no
// loop runs yet (the window is still being made).
void queue_on_main_loop(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

EarlyRead read_now(const std::string& path) {
  std::optional<watch::Fingerprint> before = regular_status(path);
  Result<std::string> text = fs_cmds::open_file(path);
  bool unchanged = same_status(before, regular_status(path));
  return EarlyRead{prepare(path, text), unchanged ? before : std::nullopt};
}

}  // namespace

size_t first_part_end(const std::string& text) {
  if (text.size() < kPartedFrom || text.find("]:") != std::string::npos) return text.size();
  size_t line_end = text.rfind('\n', kFirstPartBytes - 1);
  return line_end == std::string::npos ? text.size() : line_end + 1;
}

std::string startup_document_body(const std::optional<std::string>& path,
                                  const Result<std::string>& text, bool rest) {
  if (!path) return "null\n";
  if (!text) {
    return "{\"path\":" + json_string(*path) +
           ",\"error\":" + json_string(without_nul(text.error())) + "}\n";
  }
  std::string_view shown = text.value();
  return read_body(*path, rest ? shown.substr(0, first_part_end(text.value())) : shown, rest);
}

std::string startup_rest_body(const std::optional<std::string>& path,
                              const std::optional<std::string>& rest) {
  if (!path || !rest) return "null\n";
  std::string head = "{\"path\":" + json_string(*path) + "}\n";
  std::string body;
  body.reserve(head.size() + rest->size());
  body += head;
  body += *rest;
  return body;
}

struct StartupDocumentService::Shared : std::enable_shared_from_this<Shared> {
  std::optional<std::string> path;
  ReadObserver observe_read;
  std::mutex mutex;
  // Guarded by `mutex`: written by the reading thread, taken on the main thread.
  bool read_ended = false;
  std::optional<EarlyRead> early;
  // Main thread only.
  std::vector<shell::ResourceReply> waiting;
  // The rest of the text last handed over in two parts, until it is asked for.
  std::optional<std::string> rest;
  bool started = false;
  bool closed = false;

  // Main thread: the early read once, while the file is as it was read; a
  // fresh read otherwise.
  void hand_over(const shell::ResourceReply& reply) {
    if (!path) {
      reply({startup_document_body(std::nullopt, std::string()), kBodyType});
      return;
    }
    std::optional<EarlyRead> kept;
    {
      std::lock_guard lock(mutex);
      kept = std::exchange(early, std::nullopt);
    }
    bool current = kept && same_status(kept->status, regular_status(*path));
    Handover handover =
        current ? std::move(kept->handover) : prepare(path, fs_cmds::open_file(*path));
    if (handover.hash && observe_read) observe_read(*path, *handover.hash);
    rest = std::move(handover.rest);
    reply({std::move(handover.body), kBodyType});
  }

  // Main thread.
  void answer_rest(const shell::ResourceReply& reply) {
    reply({startup_rest_body(path, std::exchange(rest, std::nullopt)), kBodyType});
  }

  // Main thread: starts the early read once.
  void start();

  // Main thread.
  void answer(shell::ResourceReply reply) {
    if (!started) start();
    bool ended;
    {
      std::lock_guard lock(mutex);
      ended = read_ended;
    }
    if (ended) {
      hand_over(reply);
    } else {
      waiting.push_back(std::move(reply));
    }
  }
};

StartupDocumentService::StartupDocumentService(std::optional<std::string> path,
                                               ReadObserver observe_read)
    : shared_(std::make_shared<Shared>()) {
  // An empty name opens nothing.
  if (path && !path->empty()) shared_->path = std::move(path);
  shared_->observe_read = std::move(observe_read);
}

StartupDocumentService::~StartupDocumentService() { shared_->closed = true; }

Result<shell::ServiceStart> StartupDocumentService::initialize(shell::ServiceContext& context) {
  if (context.resources) {
    context.resources->add(kStartupDocumentPath, [shared = shared_](shell::ResourceReply reply) {
      if (!shared->closed) shared->answer(std::move(reply));
    });
    context.resources->add(kStartupDocumentRestPath,
                           [shared = shared_](shell::ResourceReply reply) {
                             if (!shared->closed) shared->answer_rest(reply);
                           });
  }
  return shell::ServiceStart::proceed;
}

void StartupDocumentService::start_reading() {
  if (!shared_->started) shared_->start();
}

void StartupDocumentService::Shared::start() {
  started = true;
  if (!path) {
    std::lock_guard lock(mutex);
    read_ended = true;
    return;
  }
  try {
    // Detached: a file that never answers (a FIFO nobody writes) must not
    // hold the program's exit. The thread keeps the shared state alive.
    std::thread([shared = shared_from_this()] {
      EarlyRead read = read_now(*shared->path);
      {
        std::lock_guard lock(shared->mutex);
        shared->early = std::move(read);
        shared->read_ended = true;
      }
      queue_on_main_loop([weak = std::weak_ptr<Shared>(shared)] {
        auto alive = weak.lock();
        if (!alive || alive->closed) return;
        for (auto& reply : std::exchange(alive->waiting, {})) alive->hand_over(reply);
      });
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the file is read when the page asks for it.
    std::lock_guard lock(mutex);
    read_ended = true;
  }
}

void StartupDocumentService::answer(shell::ResourceReply reply) {
  shared_->answer(std::move(reply));
}

void StartupDocumentService::answer_rest(shell::ResourceReply reply) {
  shared_->answer_rest(reply);
}

bool StartupDocumentService::early_read_ended() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->read_ended;
}

}  // namespace penrill::app::startup
