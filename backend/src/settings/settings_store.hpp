#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace penrill::settings {

// The settings file of this user: $XDG_CONFIG_HOME/penrill/settings.ini.
std::string default_settings_path();

// The program's settings, kept in one key file. Only known_settings() are
// read and changed; whatever else the file holds (a newer version's keys) is
// kept as it is. Used on the main thread.
class SettingsStore {
 public:
  using Observer = std::function<void(std::string_view name, const nlohmann::json& value)>;

  // Reads the file at `path`. A missing file gives the fallback values. An
  // unreadable or malformed file, or a stored value that is not acceptable,
  // gives the fallback values for what could not be used and a warning; the
  // file is left as it is until a setting changes (then it is replaced).
  explicit SettingsStore(std::string path);

  // The one line telling why the file, or part of it, was not used; none
  // when it was read whole or did not exist.
  const std::optional<std::string>& load_warning() const { return load_warning_; }

  const std::string& path() const { return path_; }

  // The value of the setting `name`; an unknown name is an error.
  Result<nlohmann::json> get(std::string_view name) const;

  // Every known setting with its value, as one JSON object.
  nlohmann::json all() const;

  // Checks `value`, writes the whole file anew (atomically, mode 0600, its
  // folder made with mode 0700) and then tells the observers. An unknown name,
  // a value that is not acceptable or a failed write is an error, and leaves
  // both the file and the values as they were.
  Status set(std::string_view name, const nlohmann::json& value);

  // Runs `observer` after every change that was written.
  void observe(Observer observer);

 private:
  struct KeyFileUnref {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
  };

  std::string path_;
  std::unique_ptr<GKeyFile, KeyFileUnref> file_;
  nlohmann::json values_;
  std::optional<std::string> load_warning_;
  std::vector<Observer> observers_;
};

}  // namespace penrill::settings
