/*
 * Holds the table of settings and the rules their values must meet. A name is looked up with
 * find_setting, and value_problem then tests a JSON value against the row's kind, range or choices
 * and words the refusal. The settings store uses the same check for values read from disk and for
 * new ones, so a rule changed here affects both. The table is constant and lives as long as the
 * program, so pointers and spans into it stay valid.
 */
#include "settings/known_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace penrill::settings {

namespace {

constexpr std::array<std::string_view, 3> kSchemes{"system", "light", "dark"};
constexpr std::array<std::string_view, 2> kSidebarViews{"files", "outline"};

// A fallback is JSON text, which is why the strings carry inner quotes. The store takes fallbacks
// without running value_problem on them, so a new row must have one that parses and fits its own
// kind and range. The name needs a dot, as the store splits it there into group and key.
constexpr std::array kKnown{
    KnownSetting{kColorScheme, ValueKind::choice, "\"system\"", kSchemes},
    KnownSetting{kZoom, ValueKind::number, "1", {}, 0.5, 3.0},
    KnownSetting{kSidebarView, ValueKind::choice, "\"files\"", kSidebarViews},
    KnownSetting{kStatusBar, ValueKind::flag, "true"},
    KnownSetting{kWindowWidth, ValueKind::integer, "1100", {}, 200, 32767},
    KnownSetting{kWindowHeight, ValueKind::integer, "750", {}, 150, 32767},
    KnownSetting{kWindowMaximized, ValueKind::flag, "false"},
    KnownSetting{kSpellCheck, ValueKind::flag, "true"},
    KnownSetting{kSpellingLanguages, ValueKind::tags, "[]"},
};

// Numbers as people write them: 3 rather than 3.000000.
std::string number_text(double number) {
  nlohmann::json value = number;
  // A double of 3 would be dumped as "3.0"; as an integer it gives "3", while 0.5 keeps its
  // fraction.
  if (number == std::floor(number)) value = static_cast<long long>(number);
  return value.dump();
}

// A short, readable rendering of a rejected value.
std::string shown(const nlohmann::json& value) {
  constexpr size_t kShownLength = 40;
  // The replace handler puts a substitute for invalid UTF-8, where the default one would throw
  // while an error message is being built.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kShownLength) text = text.substr(0, kShownLength) + "…";
  return text;
}

// Gives the phrase that value_problem puts after "takes". Three choices read "system", "light" or
// "dark": the last is joined by "or", those before it by commas.
std::string expected(const KnownSetting& setting) {
  switch (setting.kind) {
    case ValueKind::choice: {
      std::string list;
      for (size_t i = 0; i < setting.choices.size(); ++i) {
        if (i > 0) list += i + 1 == setting.choices.size() ? " or " : ", ";
        list += "\"" + std::string(setting.choices[i]) + "\"";
      }
      return list;
    }
    case ValueKind::number:
      return "a number from " + number_text(setting.min) + " to " + number_text(setting.max);
    case ValueKind::integer:
      return "a whole number from " + number_text(setting.min) + " to " + number_text(setting.max);
    case ValueKind::flag:
      return "true or false";
    case ValueKind::tags:
      return "a list of at most " + std::to_string(kMostTags) +
             " names made of letters, digits, \"_\" and \"-\"";
  }
  return {};
}

// A name such as "en_US" or "de-DE": it also stands in the key file's list,
// which separates with ";".
bool is_tag(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= kLongestTag &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

// The JSON type is tested before each value is taken out, since get and get_ref throw on a wrong
// type.
bool accepts(const KnownSetting& setting, const nlohmann::json& value) {
  switch (setting.kind) {
    case ValueKind::choice:
      if (!value.is_string()) return false;
      for (std::string_view choice : setting.choices) {
        if (value.get_ref<const std::string&>() == choice) return true;
      }
      return false;
    case ValueKind::number:
      return value.is_number() && value.get<double>() >= setting.min &&
             value.get<double>() <= setting.max;
    case ValueKind::integer:
      // 1100 passes but 1100.0 does not, as it is held as a floating-point number. Comparing as
      // double lets a huge integer fail the range check without being narrowed first.
      return value.is_number_integer() && value.get<double>() >= setting.min &&
             value.get<double>() <= setting.max;
    case ValueKind::flag:
      return value.is_boolean();
    case ValueKind::tags:
      // An empty list is accepted, and repeated tags are not looked for.
      return value.is_array() && value.size() <= kMostTags &&
             std::all_of(value.begin(), value.end(), is_tag);
  }
  return false;
}

}  // namespace

std::span<const KnownSetting> known_settings() { return kKnown; }

// Names match exactly, case included. Null means that the setting is unknown, and callers turn it
// into an error.
const KnownSetting* find_setting(std::string_view name) {
  for (const KnownSetting& setting : kKnown) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

// For view.zoom and 5 the text is: the setting "view.zoom" takes a number from 0.5 to 3, not 5.
std::optional<std::string> value_problem(const KnownSetting& setting, const nlohmann::json& value) {
  if (accepts(setting, value)) return std::nullopt;
  return "the setting \"" + std::string(setting.name) + "\" takes " + expected(setting) + ", not " +
         shown(value);
}

std::string unknown_setting_message(std::string_view name) {
  return "there is no setting named \"" + std::string(name) + "\"";
}

nlohmann::json fallback_value(const KnownSetting& setting) {
  return nlohmann::json::parse(setting.fallback);
}

}  // namespace penrill::settings
