/*
 * Keeps the settings in two forms: file_ mirrors the key file, unknown keys and comments included,
 * and values_ holds one checked JSON value for each known setting. The constructor fills values_
 * with fallbacks and then lays acceptable stored values over them. Reads are answered from values_
 * without touching the disk. A set checks the value, edits a copy of the key file, writes it out,
 * and then replaces both forms and calls the observers, in that order.
 */
#include "settings/settings_store.hpp"

#include <glib/gstdio.h>

#include "settings/known_settings.hpp"

namespace penrill::settings {

namespace {

// g_error_free does not take null, but unique_ptr skips its deleter for a null pointer, so an
// ErrorPtr can wrap an error that was never set.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct CharFree {
  void operator()(char* text) const { g_free(text); }
};
using CharPtr = std::unique_ptr<char, CharFree>;

// "appearance.color-scheme" → group "appearance", key "color-scheme".
struct Place {
  std::string group;
  std::string key;
};

// Splits at the first dot, so a later one would stay in the key. A name without a dot would come
// back whole as both parts, because npos + 1 wraps to 0.
Place place_of(std::string_view name) {
  size_t dot = name.find('.');
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// The stored value of `setting`, read as its kind; none when absent or not
// of that kind.
std::optional<nlohmann::json> read_value(GKeyFile* file, const KnownSetting& setting) {
  Place place = place_of(setting.name);
  // A missing group is treated like a missing key: the caller keeps the fallback and no warning
  // arises.
  if (!g_key_file_has_key(file, place.group.c_str(), place.key.c_str(), nullptr)) {
    return std::nullopt;
  }
  GError* raw = nullptr;
  nlohmann::json value;
  switch (setting.kind) {
    case ValueKind::choice: {
      CharPtr text(g_key_file_get_string(file, place.group.c_str(), place.key.c_str(), &raw));
      if (text) value = text.get();
      break;
    }
    case ValueKind::number:
      value = g_key_file_get_double(file, place.group.c_str(), place.key.c_str(), &raw);
      break;
    case ValueKind::integer:
      value = g_key_file_get_int64(file, place.group.c_str(), place.key.c_str(), &raw);
      break;
    case ValueKind::flag:
      value = static_cast<bool>(
          g_key_file_get_boolean(file, place.group.c_str(), place.key.c_str(), &raw));
      break;
    case ValueKind::tags: {
      gsize length = 0;
      char** list =
          g_key_file_get_string_list(file, place.group.c_str(), place.key.c_str(), &length, &raw);
      value = nlohmann::json::array();
      // On failure the list is null and the loop does not run; g_strfreev accepts null as well.
      // The JSON array copies each string, so the list can be freed right after.
      for (gsize i = 0; list && i < length; ++i) value.push_back(list[i]);
      g_strfreev(list);
      break;
    }
  }
  ErrorPtr error(raw);
  // Text that does not parse yields this word instead of none, so that value_problem refuses it
  // and a warning follows. With zoom=abc under [view], the message ends in: not "unreadable".
  if (error) return nlohmann::json("unreadable");
  return value;
}

// The value must already have passed value_problem for this setting, since the typed getters throw
// on another JSON type.
void write_value(GKeyFile* file, const KnownSetting& setting, const nlohmann::json& value) {
  Place place = place_of(setting.name);
  const char* group = place.group.c_str();
  const char* key = place.key.c_str();
  switch (setting.kind) {
    case ValueKind::choice:
      g_key_file_set_string(file, group, key, value.get_ref<const std::string&>().c_str());
      break;
    case ValueKind::number:
      g_key_file_set_double(file, group, key, value.get<double>());
      break;
    case ValueKind::integer:
      g_key_file_set_int64(file, group, key, value.get<gint64>());
      break;
    case ValueKind::flag:
      g_key_file_set_boolean(file, group, key, value.get<bool>());
      break;
    case ValueKind::tags: {
      std::vector<std::string> tags = value.get<std::vector<std::string>>();
      std::vector<const char*> list;
      // These pointers borrow from `tags`, which has to stay unchanged until the key file has
      // taken the list.
      for (const std::string& tag : tags) list.push_back(tag.c_str());
      g_key_file_set_string_list(file, group, key, list.data(), list.size());
      break;
    }
  }
}

Status write_file(const std::string& path, GKeyFile* file) {
  CharPtr folder(g_path_get_dirname(path.c_str()));
  // An existing folder counts as success and keeps its mode; 0700 applies to folders made here.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return fail("the settings could not be saved: the folder " + std::string(folder.get()) +
                " could not be made (" + g_strerror(errno) + ")");
  }
  gsize length = 0;
  CharPtr data(g_key_file_to_data(file, &length, nullptr));
  GError* raw = nullptr;
  // Written to a new file that then replaces the old one: a crash leaves
  // either the old settings or the new, never half of them.
  bool written = g_file_set_contents_full(path.c_str(), data.get(), static_cast<gssize>(length),
                                          G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw);
  ErrorPtr error(raw);
  if (!written) {
    return fail("the settings could not be saved: " +
                std::string(error ? error->message : "unknown error"));
  }
  return success();
}

}  // namespace

std::string default_settings_path() {
  CharPtr path(g_build_filename(g_get_user_config_dir(), "penrill", "settings.ini", nullptr));
  return path.get();
}

SettingsStore::SettingsStore(std::string path)
    : path_(std::move(path)), file_(g_key_file_new()), values_(nlohmann::json::object()) {
  // Every known name gets an entry before the file is looked at. get depends on this, as it uses
  // at() without a check of its own.
  for (const KnownSetting& setting : known_settings()) {
    values_[std::string(setting.name)] = fallback_value(setting);
  }
  GError* raw = nullptr;
  bool loaded =
      g_key_file_load_from_file(file_.get(), path_.c_str(), G_KEY_FILE_KEEP_COMMENTS, &raw);
  ErrorPtr error(raw);
  if (!loaded) {
    // A file that does not exist is the normal first start and gives no warning; other failures
    // do.
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      load_warning_ = "the settings file " + path_ + " could not be read (" +
                      (error ? error->message : "unknown error") + "); using the defaults";
    }
    // A fresh key file makes sure that nothing from the failed load is written out by a later set.
    file_.reset(g_key_file_new());
    return;
  }
  for (const KnownSetting& setting : known_settings()) {
    auto value = read_value(file_.get(), setting);
    if (!value) continue;
    // The fallback stays in values_, so a stored zoom of 9 reads as 1. The refused text remains in
    // file_ and is written back when another setting changes. The first problem found is the one
    // reported.
    if (auto problem = value_problem(setting, *value)) {
      if (!load_warning_) {
        load_warning_ = "the settings file " + path_ + " holds a value that is not used (" +
                        *problem + "); using the default";
      }
      continue;
    }
    values_[std::string(setting.name)] = *value;
  }
}

// The name is checked first, because at() would throw for an unknown one.
Result<nlohmann::json> SettingsStore::get(std::string_view name) const {
  if (!find_setting(name)) return fail(unknown_setting_message(name));
  return values_.at(std::string(name));
}

nlohmann::json SettingsStore::all() const { return values_; }

// The new value is not compared with the current one, so setting an equal value still writes the
// file and calls the observers.
Status SettingsStore::set(std::string_view name, const nlohmann::json& value) {
  const KnownSetting* setting = find_setting(name);
  if (!setting) return fail(unknown_setting_message(name));
  if (auto problem = value_problem(*setting, value)) return fail(*problem);

  // The change is made on a copy, so that a failed write changes nothing.
  std::unique_ptr<GKeyFile, KeyFileUnref> changed(g_key_file_new());
  gsize length = 0;
  // The key file is copied by turning it into text and loading that again, which carries over
  // comments and keys that are not known here.
  CharPtr data(g_key_file_to_data(file_.get(), &length, nullptr));
  g_key_file_load_from_data(changed.get(), data.get(), length, G_KEY_FILE_KEEP_COMMENTS, nullptr);
  write_value(changed.get(), *setting, value);
  Status written = write_file(path_, changed.get());
  if (!written) return written;

  file_ = std::move(changed);
  // Updated before the observers run, so one that calls get sees the new value. They run in the
  // order they were added, and must not call observe from inside, as growing the vector would
  // invalidate this loop.
  values_[std::string(name)] = value;
  for (const Observer& observer : observers_) observer(name, value);
  return success();
}

// An observer cannot be removed, so whatever it captures must stay alive for as long as set may be
// called.
void SettingsStore::observe(Observer observer) { observers_.push_back(std::move(observer)); }

}  // namespace penrill::settings
