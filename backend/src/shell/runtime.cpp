// The running shell: the web context, the window with its view, the command
// and operation channel, events to the page, and the task runtime.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/gobject_ptr.hpp"
#include "base/json_text.hpp"
#include "base/path_text.hpp"
#include "base/thread_handoff.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/automation.hpp"
#include "shell/channel.hpp"
#include "shell/close_question.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/web_window.hpp"

namespace penrill::shell {

namespace {

// Internal event the page-side shell turns into its close-request handlers.
constexpr const char* kCloseRequestedEvent = "penrill://close-requested";

// Runs the tasks already given, and waits for them: a task may still answer
// the page, and must not outlive what it answers through.
struct ThreadPoolDeleter {
  void operator()(GThreadPool* pool) const { g_thread_pool_free(pool, FALSE, TRUE); }
};

class Runtime final : public AppHandle {
 public:
  Runtime(Config config, Dispatcher dispatcher, RunOptions options)
      : config_(std::move(config)), dispatcher_(std::move(dispatcher)), options_(options) {
    channel_.trusted = [this] { return view_ && is_built_in_uri(webkit_web_view_get_uri(view_)); };
    channel_.command = [this](std::string name, nlohmann::json args, Responder responder) {
      Invocation call{std::move(name), std::move(args), std::move(responder)};
      if (!dispatcher_ || !dispatcher_(call, *this)) {
        call.responder.fail("Command " + call.command + " not found");
      }
    };
    channel_.operation = [this](std::string name, nlohmann::json args, Responder responder) {
      const Operation* operation = operations_.find(name);
      if (!operation) {
        responder.fail("operation " + name + " is not allowed");
        return;
      }
      (*operation)(args, std::move(responder));
    };
    window_callbacks_.close_requested = [this] { return on_close_requested(); };
    // Until the fresh page subscribes again, a close request closes at once:
    // nothing is left in the page to ask about.
    window_callbacks_.page_lost = [this] {
      page_handles_close_ = false;
      close_unanswered_since_ = 0;
      listened_events_.clear();
    };
    window_callbacks_.destroyed = [this] {
      close_question_ = nullptr;  // destroyed with the window
      window_ = nullptr;
      view_ = nullptr;
      gtk_main_quit();
    };
    register_window_operations();
  }

  ~Runtime() override {
    g_cancellable_cancel(close_delivery_.get());
    finish_tasks();
  }

  // Takes no more tasks and waits for those given. Called on the main thread
  // once its loop has ended; the tasks' answers wait in its queue.
  void finish_tasks() {
    tasks_closed_ = true;
    pool_.reset();
    taking_over(this);
  }

  OperationRegistry& operations() { return operations_; }
  ResourceRegistry& resources() { return resources_; }
  const Config& config() const { return config_; }
  GtkWindow* main_window() const { return window_; }

  WebKitWebView* main_view() const { return view_; }

  Status create_windows(const std::vector<std::unique_ptr<Service>>& services) {
    if (config_.windows.empty()) return fail("the configuration names no window");
    context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    register_asset_scheme(context_.get(), config_.assets, config_.content_security_policy,
                          &resources_);
    for (const auto& service : services) service->web_context_created(context_.get());
    services_ = &services;
    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    install_channel(content_.get(), &channel_);

    const WindowConfig& main_window = config_.windows.front();
    WebWindow made = create_web_window(main_window, context_.get(), content_.get(),
                                       options_.automation, &window_callbacks_);
    window_ = made.window;
    view_ = made.view;
    window_label_ = main_window.label;
    // The view asks to close for the page's window.close() and when a driver
    // ends its session. The page's request goes through the close guard like
    // the window manager's; only an automation session ends the window directly.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* self = static_cast<Runtime*>(data);
                       if (self->options_.automation) {
                         self->destroy_window();
                       } else if (!self->on_close_requested()) {
                         gtk_widget_destroy(GTK_WIDGET(self->window_));
                       }
                     }),
                     this);
    if (options_.automation) allow_automation(context_.get(), config_, view_);
    return success();
  }

  void spawn(std::function<void()> task) override {
    run_on_main_thread([this, task = std::move(task)]() mutable {
      // Dropped at the end: its responders answer that the call ended.
      if (tasks_closed_) return;
      if (!pool_) {
        pool_.reset(g_thread_pool_new(
            [](gpointer data, gpointer self) {
              taking_over(data);
              std::unique_ptr<std::function<void()>> work(
                  static_cast<std::function<void()>*>(data));
              (*work)();
              work.reset();
              handing_over(self);
            },
            this, 4, FALSE, nullptr));
      }
      auto* given = new std::function<void()>(std::move(task));
      handing_over(given);
      g_thread_pool_push(pool_.get(), given, nullptr);
    });
  }

  void emit(const std::string& event, const std::string& payload_json) override {
    run_on_main_thread([this, event, payload_json] {
      if (!listened_events_.contains(event)) {
        held_events_.push_back({event, payload_json});
        return;
      }
      deliver(event, payload_json);
    });
  }

  void focus_window(const std::string& label) override {
    run_on_main_thread([this, label] {
      if (!window_ || label != window_label_) return;
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
      if (surface) gdk_window_focus(surface, GDK_CURRENT_TIME);
    });
  }

  void present_window(const std::string& label, const std::string& startup_id) override {
    if (startup_id.empty()) return focus_window(label);
    run_on_main_thread([this, label, startup_id] {
      if (!window_ || label != window_label_) return;
      // Before presenting, as GTK asks: a mapped window then also completes
      // the launch's startup notification.
      gtk_window_set_startup_id(window_, startup_id.c_str());
      gtk_window_present(window_);
    });
  }

 private:
  void deliver(const std::string& event, const std::string& payload_json) {
    if (!view_) return;
    std::string script = "window.__penrillShell && window.__penrillShell.dispatch(" +
                         json_string(event) + ", " + payload_json + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // The services hear of it first, while the window still shows.
  void window_closing() {
    if (services_) {
      for (const auto& service : *services_) service->window_closing();
    }
  }

  void destroy_window() {
    window_closing();
    gtk_widget_destroy(GTK_WIDGET(window_));
  }

  // With a page that handles close requests, ask it and keep the window; the
  // page destroys the window when it is done. Without one, close at once.
  // A page that has not taken the last request after a few seconds (it hangs)
  // cannot decide: the next request asks natively whether to close anyway.
  bool on_close_requested() {
    if (!page_handles_close_ || !view_) {
      window_closing();  // the caller destroys the window
      return false;
    }
    if (close_question_) {
      gtk_window_present(GTK_WINDOW(close_question_));
      return true;
    }
    gint64 now = g_get_monotonic_time();
    if (close_unanswered_since_ == 0) {
      close_unanswered_since_ = now;
      deliver_close_request();
    } else if (now - close_unanswered_since_ >= options_.close_answer_wait_ms * 1000) {
      close_question_ = ask_close_anyway(window_, [this](bool close) {
        close_question_ = nullptr;
        if (!close || !window_) return;
        // A hung page's process would go on running without its window.
        webkit_web_view_terminate_web_process(view_);
        destroy_window();
      });
    }
    return true;
  }

  // Hands the close request to the page. Its script has run, and the page has
  // taken the request, when the evaluation completes.
  void deliver_close_request() {
    std::string script = "window.__penrillShell && window.__penrillShell.dispatch(" +
                         json_string(kCloseRequestedEvent) + ", null);";
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, close_delivery_.get(),
        [](GObject* view, GAsyncResult* result, gpointer data) {
          GError* raw_error = nullptr;
          GRef<JSCValue> value = GRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
              WEBKIT_WEB_VIEW(view), result, &raw_error));
          GErrorPtr error(raw_error);
          // Cancelled only when the runtime is going away.
          if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          static_cast<Runtime*>(data)->close_unanswered_since_ = 0;
        },
        this);
  }

  void register_window_operations() {
    operations_.add("window.set_title", [this](const nlohmann::json& args, Responder responder) {
      if (window_) gtk_window_set_title(window_, string_field(args, "title").c_str());
      responder.succeed(kJsonNull);
    });
    operations_.add("window.destroy", [this](const nlohmann::json&, Responder responder) {
      responder.succeed(kJsonNull);
      if (window_) destroy_window();
    });
    operations_.add("window.listen_close", [this](const nlohmann::json&, Responder responder) {
      page_handles_close_ = true;
      responder.succeed(kJsonNull);
    });
    // The page listens to an event: what was held for it is delivered now, in
    // the order it was emitted.
    operations_.add("event.listen", [this](const nlohmann::json& args, Responder responder) {
      std::string event = string_field(args, "event");
      listened_events_.insert(event);
      std::vector<HeldEvent> still_held;
      for (auto& held : held_events_) {
        if (held.event == event) {
          deliver(held.event, held.payload_json);
        } else {
          still_held.push_back(std::move(held));
        }
      }
      held_events_ = std::move(still_held);
      responder.succeed(kJsonNull);
    });
    operations_.add("path.dirname", [](const nlohmann::json& args, Responder responder) {
      std::string path = string_field(args, "path");
      auto parent = parent_folder(path);
      if (!parent) {
        responder.fail("path " + path + " has no parent folder");
        return;
      }
      responder.succeed(json_string(*parent));
    });
  }

  Config config_;
  Dispatcher dispatcher_;
  RunOptions options_;
  OperationRegistry operations_;
  ResourceRegistry resources_;
  ChannelHandlers channel_;
  WindowCallbacks window_callbacks_;
  GRef<WebKitWebContext> context_;
  GRef<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string window_label_;
  bool page_handles_close_ = false;
  // When the close request the page has not yet taken was sent; 0 for none.
  gint64 close_unanswered_since_ = 0;
  GtkWidget* close_question_ = nullptr;  // the "close anyway?" dialog while open
  GRef<GCancellable> close_delivery_ = GRef<GCancellable>::adopt(g_cancellable_new());
  // Events the page has subscribed to, and those emitted before it did. Only
  // touched on the main thread.
  struct HeldEvent {
    std::string event;
    std::string payload_json;
  };
  std::set<std::string> listened_events_;
  std::vector<HeldEvent> held_events_;
  std::unique_ptr<GThreadPool, ThreadPoolDeleter> pool_;
  bool tasks_closed_ = false;
  // Told before the main window goes; they outlive it.
  const std::vector<std::unique_ptr<Service>>* services_ = nullptr;
};

}  // namespace

Builder& Builder::add_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::dispatcher(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

Result<int> Builder::run(Config config, RunOptions options) {
  // Before GTK and WebKit read them, and before any service starts a thread
  // (setting the environment is safe only while one thread runs).
  for (const EnvironmentSetting& setting : config.environment) {
    g_setenv(setting.name.c_str(), setting.value.c_str(), FALSE);
  }
  Runtime runtime(std::move(config), std::move(dispatcher_), options);
  // However the run ends, the runtime's tasks and then the services (which
  // may call into the runtime from their own threads) end first; what they
  // queued for the main thread, answers to the page among them, then runs
  // here on the main thread while the web context is still there.
  struct WorkEndsFirst {
    Runtime& runtime;
    std::vector<std::unique_ptr<Service>>& services;
    ~WorkEndsFirst() {
      runtime.finish_tasks();
      services.clear();
      run_queued_main_thread_work();
    }
  } work_ends_first{runtime, services_};

  ServiceContext context{runtime.config(),     runtime,
                         runtime.operations(), [&runtime] { return runtime.main_window(); },
                         &runtime.resources(), [&runtime] { return runtime.main_view(); }};
  for (auto& service : services_) {
    auto started = service->initialize(context);
    if (!started) return fail("a service failed to start: " + started.error());
    if (started.value() == ServiceStart::exit_now) return 0;
  }

  // The program name and window class (X11's WM_CLASS, Wayland's application
  // id) are the application id, which names the installed desktop file, so a
  // dock shows the window under its launcher. GDK would capitalise the class.
  g_set_prgname(runtime.config().identifier.c_str());
  g_set_application_name(runtime.config().product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open display: ") + (display && *display ? display : "(unset)"));
  }
  gdk_set_program_class(runtime.config().identifier.c_str());
  if (auto made = runtime.create_windows(services_); !made) return fail(made.error());
  if (setup_) {
    if (auto set_up = setup_(runtime); !set_up) return fail("setup failed: " + set_up.error());
  }
  gtk_main();
  return 0;
}

}  // namespace penrill::shell
