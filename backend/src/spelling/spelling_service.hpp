#pragma once

#include <string>
#include <vector>

#include "settings/settings_store.hpp"
#include "shell/service.hpp"

namespace penrill::spelling {

// The web view's spell checking, with enchant's dictionaries: on or off and
// in which languages as the settings say (the desktop's languages while none
// are chosen), and the context menu's suggestions for a misspelled word.
// "spelling.dictionaries" answers {dictionaries: [{tag, name}], fromDesktop:
// [tag], package}: the installed dictionaries with readable names, those the
// desktop's languages choose, and the package that brings one when there is
// none.
class SpellingService final : public shell::Service {
 public:
  SpellingService(settings::SettingsStore& store, std::vector<std::string> installed,
                  std::vector<std::string> locale_names)
      : store_(store), installed_(std::move(installed)), locale_names_(std::move(locale_names)) {}
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
  void web_context_created(WebKitWebContext* context) override;

  // Takes the main window's view over once it exists. The dictionaries are
  // loaded (in this process, for a while) once its page has loaded, off the
  // start's path; without a view, at once.
  void attach();

 private:
  void apply();

  settings::SettingsStore& store_;
  std::vector<std::string> installed_;
  std::vector<std::string> locale_names_;
  WebKitWebContext* context_ = nullptr;
  bool page_loaded_ = false;
  std::function<WebKitWebView*()> main_view_;
};

// The desktop's languages, most wanted first, as GLib reads them from the
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> desktop_language_names();

}  // namespace penrill::spelling
