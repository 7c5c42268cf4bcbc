#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/gobject_ptr.hpp"

// The launch side of the single-instance hand-over, with GIO alone: what a
// later launch needs to reach the running instance before any GTK or WebKit
// code is loaded.
namespace penrill::services {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";

// The well-known session-bus name of the application `identifier`.
std::string single_instance_bus_name(std::string_view identifier);

// The object path served under `bus_name`: "/" and the name with "." turned
// into "/" and "-" into "_".
std::string single_instance_object_path(std::string_view bus_name);

// `text` as the bus can carry it, which is UTF-8 only: to_text.
std::string valid_utf8(std::string_view text);

// A session-bus connection of our own rather than GIO's shared one, so that
// the bus going away never ends the process (the shared one exits with it)
// and closing it releases any name at once. Empty without a usable bus.
GRef<GDBusConnection> open_session_bus();

// How long a later launch waits for the running instance to take its
// arguments before it opens a window of its own.
inline constexpr int kHandOverTimeoutMs = 5000;

enum class HandOver {
  taken,    // the running instance answered: it shows the launch's file
  nobody,   // no instance owns the name: this launch may become the running one
  refused,  // the call failed or went unanswered: this launch shows its own window
};

// Calls the instance owning `name` with a launch's arguments and working
// directory and waits for its answer, kHandOverTimeoutMs at most.
HandOver hand_over(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const std::vector<std::string>& arguments, const std::string& working_directory);

}  // namespace penrill::services
