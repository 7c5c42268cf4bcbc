#pragma once

#include "settings/settings_store.hpp"
#include "shell/service.hpp"

namespace penrill::settings {

// The settings for the page: "settings.get" answers with the value of {key},
// or with every setting when no key is given; "settings.set" stores {key,
// value} and answers null. A change is also sent to the page as the event
// "settings-changed" {key, value}, so that every part of the page hears it.
class SettingsService final : public shell::Service {
 public:
  explicit SettingsService(SettingsStore& store) : store_(store) {}
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;

 private:
  SettingsStore& store_;
};

}  // namespace penrill::settings
