#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace penrill::shell {

// One built-in file of the page: its URL path and its Brotli-compressed bytes.
struct Asset {
  std::string_view path;
  const unsigned char* compressed;
  size_t compressed_size;
  size_t size;
};

// WebKit's hardware-acceleration policy for a window's web view.
enum class HardwareAcceleration { on_demand, always, never };

struct WindowConfig {
  std::string label;
  std::string page;  // asset path of the page the window loads, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focus = true;
  // Square RGBA image, 8 bits per channel.
  std::span<const uint8_t> icon_rgba;
  int icon_size = 0;
  // None leaves WebKit's default.
  std::optional<HardwareAcceleration> hardware_acceleration;
};

// A variable the program sets in its own environment for GTK and WebKit (and
// WebKit's own processes, which inherit it) to read as they start. Programs
// launched for the user do not inherit it: the choice is this program's.
struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// Everything the shell is configured with. Built once before the shell runs.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::span<const Asset> assets;
  // Content-security policy added to served pages; none when empty.
  std::optional<std::string> content_security_policy;
  // Set before services start and GTK opens the display; a variable the
  // environment already holds is left as it is.
  std::vector<EnvironmentSetting> environment;
};

}  // namespace penrill::shell
