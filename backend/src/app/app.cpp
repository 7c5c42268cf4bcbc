/*
 * Puts the program together and runs it: options and settings are read first, then the services go
 * into the shell's builder, then the configuration is built and the shell is started with it. The
 * settings store outlives the run as a local of the function, since several services work on it
 * and the window size comes from it. Services that others must reach are kept by reference before
 * their ownership moves to the builder, and the callbacks and the setup step work through those
 * references.
 */
#include "app/app.hpp"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/command_table.hpp"
#include "app/forwarding.hpp"
#include "app/startup_document.hpp"
#include "app/startup_file.hpp"
#include "base/path_text.hpp"
#include "config/configuration.hpp"
#include "recovery/recovery_service.hpp"
#include "services/dialog_service.hpp"
#include "services/image_scheme.hpp"
#include "services/opener_service.hpp"
#include "services/print_requests.hpp"
#include "services/recent_service.hpp"
#include "services/single_instance.hpp"
#include "settings/appearance_service.hpp"
#include "settings/known_settings.hpp"
#include "settings/settings_service.hpp"
#include "shell/shell.hpp"
#include "spelling/dictionaries.hpp"
#include "spelling/spelling_service.hpp"
#include "watch/watch_service.hpp"

namespace penrill::app {

namespace {

// Used in two ways: the configuration helper exits the process with it, and run returns it when
// the shell reports an error.
constexpr int kStartupFailure = 101;
constexpr size_t kConfigurationStack = 8 * 1024 * 1024;

// Carries the result from the thread back to its creator. It lives on the creator's stack, which
// holds because the creator joins the thread before reading it or returning. An empty `built`
// means that no result was stored.
struct ConfigurationJob {
  std::optional<Result<shell::Config>> built;
};

// Builds the configuration on a thread of its own with an 8 MiB stack and
// waits for it. Failing to start that thread, or to build, ends the process.
shell::Config build_configuration_on_thread() {
  ConfigurationJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes; the job reaches it through the data pointer instead.
  int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "configuration");
        static_cast<ConfigurationJob*>(data)->built = config::build_configuration();
        return nullptr;
      },
      &job);
  // The attributes matter only while the thread is being created, so they can go whether or not
  // that succeeded.
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    // pthread_create returns its error number and does not set errno, so the message is made from
    // `started`.
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", strerror(started));
    std::exit(kStartupFailure);
  }
  // Joining makes the thread's write to the job visible here; reading `built` any earlier would be
  // a data race.
  pthread_join(thread, nullptr);
  if (!job.built || !job.built->ok()) {
    std::fprintf(stderr, "building the generated configuration failed during creation: %s\n",
                 job.built ? job.built->error().c_str() : "no result");
    std::exit(kStartupFailure);
  }
  return std::move(job.built->value());
}

// True when one argument after the first equals the option exactly, so "--automation=1" does not
// count. The first argument is skipped as the program's name; the min keeps the search valid for
// an empty list, where it starts at the end and finds nothing.
bool automation_requested() {
  auto arguments = startup::process_arguments();
  return std::find(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end(),
                   "--automation") != arguments.end();
}

}  // namespace

int run(bool hand_over_refused) {
  // Unknown options are reported and otherwise passed over; start-up goes on.
  for (const std::string& option : startup::unknown_options(startup::process_arguments())) {
    std::fprintf(stderr, "%s\n", startup::unknown_option_message(option).c_str());
  }
  settings::SettingsStore settings_store(settings::default_settings_path());
  if (settings_store.load_warning()) {
    std::fprintf(stderr, "%s\n", settings_store.load_warning()->c_str());
  }
  shell::Builder builder;
  auto watch = std::make_unique<watch::WatchService>();
  // Taken before the pointer is moved into the builder. Moving a unique_ptr leaves the object
  // where it is, so the reference stays good for as long as the service lives.
  watch::WatchService& watching = *watch;
  auto startup_document = std::make_unique<startup::StartupDocumentService>(
      startup::get_startup_file(), [&watching](const std::string& path, uint64_t content_hash) {
        // watch() is asked anew at each call and may give null, in which case the read goes
        // unreported.
        if (watching.watch()) watching.watch()->observe_read(path, content_hash);
      });
  startup::StartupDocumentService& reading = *startup_document;
  auto appearance = std::make_unique<settings::AppearanceService>(settings_store);
  settings::AppearanceService& appearing = *appearance;
  auto spelling = std::make_unique<spelling::SpellingService>(
      settings_store, spelling::installed_dictionaries(), spelling::desktop_language_names());
  spelling::SpellingService& checking = *spelling;
  builder
      .add_service(std::make_unique<services::SingleInstanceService>(
          forwarding::forward_launch,
          forwarding::with_startup_id(startup::process_arguments(),
                                      forwarding::launch_startup_id()),
          current_folder(), hand_over_refused))
      .add_service(std::move(startup_document))
      .add_service(std::make_unique<services::OpenerService>())
      .add_service(std::make_unique<services::RecentService>())
      .add_service(std::make_unique<services::DialogService>())
      .add_service(std::make_unique<services::PrintService>())
      .add_service(std::make_unique<services::ImageSchemeService>())
      .add_service(std::make_unique<settings::SettingsService>(settings_store))
      .add_service(std::move(appearance))
      .add_service(std::move(spelling))
      .add_service(std::move(watch))
      .add_service(
          std::make_unique<recovery::RecoveryService>([&watching](const std::string& path) {
            // Without a watch there is no baseline, and the recovery service gets an empty token.
            return watching.watch() ? watching.watch()->baseline_token(path) : std::nullopt;
          }))
      // The start-up file is read while the web process and the page start.
      .setup([&reading, &appearing, &checking](shell::AppHandle&) {
        reading.start_reading();
        appearing.attach();
        checking.attach();
        return success();
      })
      .dispatcher(watch::WatchService::observing(watching, commands::dispatch));

  // Built before the shell runs, so a failure here ends the process without a window having been
  // shown.
  shell::Config config = build_configuration_on_thread();
  // The window opens at its last size.
  if (!config.windows.empty()) {
    // Just the first configured window takes the stored size; further ones keep the size the
    // configuration gives them.
    config.windows.front().width = settings_store.get(settings::kWindowWidth).value().get<int>();
    config.windows.front().height = settings_store.get(settings::kWindowHeight).value().get<int>();
  }
  auto status = builder.run(std::move(config), shell::RunOptions{automation_requested()});
  if (!status) {
    std::fprintf(stderr, "error while running application: %s\n", status.error().c_str());
    return kStartupFailure;
  }
  // A run that ended normally passes on the shell's own exit status.
  return status.value();
}

}  // namespace penrill::app
