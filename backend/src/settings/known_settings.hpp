#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace penrill::settings {

enum class ValueKind { choice, number, integer, flag, tags };

// One setting the program knows. Its name is "group.key", the group and key
// it has in the settings file.
struct KnownSetting {
  std::string_view name;
  ValueKind kind;
  // The JSON text of the value used while none is stored.
  std::string_view fallback;
  // For choice: the accepted strings.
  std::span<const std::string_view> choices = {};
  // For number and integer: the accepted range, both ends included.
  double min = 0;
  double max = 0;
};

// Appearance: which colour scheme the window uses.
inline constexpr std::string_view kColorScheme = "appearance.color-scheme";
// The web view's zoom level, 1 being 100 %.
inline constexpr std::string_view kZoom = "view.zoom";
// Which view the sidebar shows: the file tree or the document's outline.
inline constexpr std::string_view kSidebarView = "view.sidebar";
// Whether the status bar with the word count shows.
inline constexpr std::string_view kStatusBar = "view.status-bar";
// The main window's last size and whether it was maximised.
inline constexpr std::string_view kWindowWidth = "window.width";
inline constexpr std::string_view kWindowHeight = "window.height";
inline constexpr std::string_view kWindowMaximized = "window.maximized";
// Whether misspelled words are marked, and the dictionaries (enchant's tags,
// such as "en_US") checked with; none chosen means the desktop's languages.
inline constexpr std::string_view kSpellCheck = "spelling.check";
inline constexpr std::string_view kSpellingLanguages = "spelling.languages";
// The most tags a tags setting holds, and the longest tag.
inline constexpr size_t kMostTags = 32;
inline constexpr size_t kLongestTag = 40;

// Every setting the program knows; nothing else is read or stored.
std::span<const KnownSetting> known_settings();

const KnownSetting* find_setting(std::string_view name);

// Why `value` is not acceptable for `setting`, as one line, or none when it is.
std::optional<std::string> value_problem(const KnownSetting& setting, const nlohmann::json& value);

// The message for a name that is not in known_settings().
std::string unknown_setting_message(std::string_view name);

// The value `setting` has while none is stored.
nlohmann::json fallback_value(const KnownSetting& setting);

}  // namespace penrill::settings
