/*
 * Drives WebKit's spell checking from the stored settings, the desktop's languages and the
 * installed dictionaries. initialize subscribes to setting changes and offers the page its
 * dictionary list, web_context_created supplies the context, and attach hooks into the main view.
 * Setting changes and the end of the first page load both lead to apply, which does nothing until
 * the context is known and page_loaded_ is set.
 */
#include "spelling/spelling_service.hpp"

#include "base/json_text.hpp"
#include "settings/known_settings.hpp"
#include "spelling/context_menu.hpp"
#include "spelling/languages.hpp"

namespace penrill::spelling {

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  arrange_spelling_menu(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

}  // namespace

std::vector<std::string> desktop_language_names() {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    names.emplace_back(*name);
  }
  return names;
}

Result<shell::ServiceStart> SpellingService::initialize(shell::ServiceContext& context) {
  main_view_ = context.main_view;
  store_.observe([this](std::string_view name, const nlohmann::json&) {
    if (name == settings::kSpellCheck || name == settings::kSpellingLanguages) apply();
  });
  context.operations.add(
      "spelling.dictionaries", [this](const nlohmann::json&, shell::Responder responder) {
        nlohmann::json dictionaries = nlohmann::json::array();
        for (const std::string& tag : installed_) {
          dictionaries.push_back({{"tag", tag}, {"name", readable_language_name(tag)}});
        }
        // "fromDesktop" is worked out without the user's choice, so it names what would be used if
        // none were made.
        responder.succeed(json_text(nlohmann::json{
            {"dictionaries", dictionaries},
            {"fromDesktop", choose_languages(locale_names_, installed_)},
            {"package", kDictionaryPackage},
        }));
      });
  return shell::ServiceStart::proceed;
}

void SpellingService::web_context_created(WebKitWebContext* context) { context_ = context; }

void SpellingService::apply() {
  // A change that arrives too early is not lost, since apply reads the current settings again once
  // the page has loaded.
  if (!context_ || !page_loaded_) return;
  auto wanted = store_.get(settings::kSpellingLanguages).value().get<std::vector<std::string>>();
  std::vector<std::string> languages = choose_languages(locale_names_, installed_, wanted);
  // With no usable dictionary, checking is switched off even if the setting is on.
  bool on = store_.get(settings::kSpellCheck).value().get<bool>() && !languages.empty();
  if (!languages.empty()) {
    std::vector<const char*> list;
    for (const std::string& tag : languages) list.push_back(tag.c_str());
    // WebKit expects a null-terminated array. Its pointers borrow from `languages`, which must
    // therefore outlive the call below.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context_, list.data());
  }
  webkit_web_context_set_spell_checking_enabled(context_, on);
}

void SpellingService::attach() {
  WebKitWebView* view = main_view_ ? main_view_() : nullptr;
  // Without a view there is no load to wait for, so the settings are applied at once.
  if (!view) {
    page_loaded_ = true;
    apply();
    return;
  }
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<SpellingService*>(data);
                     // The signal fires for several stages of every load; only the first finished
                     // one counts, and later reloads change nothing here.
                     if (event != WEBKIT_LOAD_FINISHED || self->page_loaded_) return;
                     self->page_loaded_ = true;
                     self->apply();
                   }),
                   this);
}

}  // namespace penrill::spelling
