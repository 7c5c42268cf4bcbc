/*
 * Carries calls from the page's scripts to the shell's two handlers and their answers back. Each
 * posted message is first given a responder, then checked for its source and its shape, and then
 * passed on with that responder. The handler may answer later and from another thread; the reply
 * itself is made on the main thread.
 */
#include "shell/channel.hpp"

#include <memory>

#include "base/gobject_ptr.hpp"
#include "base/utf8_text.hpp"
#include "shell/main_thread_responder.hpp"

namespace penrill::shell {

namespace {

struct ReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

// Keeps a pending reply and the script context its value is made in. Both are
// only touched on the main thread.
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyDeleter> reply;
  GRef<JSCContext> context;
};

// Takes its own references to the reply and the script context, since WebKit's are only good for
// the signal call and the answer may come long after it.
Responder make_responder(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context = GRef<JSCContext>::retain(jsc_value_get_context(message));
  return main_thread_responder(std::move(pending), [](PendingReply& pending, const Reply& answer) {
    if (!answer.ok) {
      // The message is passed as a C string, which would end at the first NUL byte.
      webkit_script_message_reply_return_error_message(pending.reply.get(),
                                                       without_nul(answer.body).c_str());
      return;
    }
    // The page parses the JSON text itself: building a large answer as a
    // script object here costs many times more than JSON.parse in the page.
    GRef<JSCValue> value =
        GRef<JSCValue>::adopt(jsc_value_new_string(pending.context.get(), answer.body.c_str()));
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
  });
}

// Reads {<name_key>: string, args: object} from the posted value.
bool read_message(JSCValue* message, const char* name_key, std::string& name,
                  nlohmann::json& args) {
  // Going through JSON text turns the script value into a plain copy with no tie to the script
  // context. Parsing is told not to throw: bad text gives a discarded value, which fails the
  // object check below.
  GCharPtr text(jsc_value_to_json(message, 0));
  if (!text) return false;
  nlohmann::json parsed = nlohmann::json::parse(text.get(), nullptr, false);
  if (!parsed.is_object()) return false;
  auto found = parsed.find(name_key);
  if (found == parsed.end() || !found->is_string()) return false;
  name = found->get<std::string>();
  auto found_args = parsed.find("args");
  // Missing arguments become an empty object, but ones of another type pass through as they are,
  // so handlers must check the type themselves.
  args = found_args == parsed.end() ? nlohmann::json::object() : std::move(*found_args);
  return true;
}

template <bool kIsCommand>
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* handlers = static_cast<ChannelHandlers*>(data);
  // Made before the checks so that every path out has a way to answer. TRUE tells WebKit that the
  // reply is taken care of, even when it comes later.
  Responder responder = make_responder(message, reply);
  if (!handlers->trusted()) {
    responder.fail("calls are accepted only from the built-in page");
    return TRUE;
  }
  std::string name;
  nlohmann::json args;
  if (!read_message(message, kIsCommand ? "cmd" : "op", name, args)) {
    responder.fail("malformed call: expected an object with a name and arguments");
    return TRUE;
  }
  if constexpr (kIsCommand) {
    handlers->command(std::move(name), std::move(args), std::move(responder));
  } else {
    handlers->operation(std::move(name), std::move(args), std::move(responder));
  }
  return TRUE;
}

}  // namespace

// The signal details repeat the values of the handler name constants and must change with them.
// Signals are connected before the names are registered, so no message can arrive unheard.
void install_channel(WebKitUserContentManager* manager, ChannelHandlers* handlers) {
  g_signal_connect(manager, "script-message-with-reply-received::penrill",
                   G_CALLBACK(on_message<true>), handlers);
  g_signal_connect(manager, "script-message-with-reply-received::penrill_shell",
                   G_CALLBACK(on_message<false>), handlers);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCommandHandler,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kOperationHandler,
                                                                         nullptr);
}

}  // namespace penrill::shell
