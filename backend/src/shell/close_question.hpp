#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace penrill::shell {

// Asks natively, over `parent`, whether to close a window whose page does not
// answer its close request. `answered(true)` means close anyway; the dialog is
// gone by the time `answered` runs. Returns the dialog, which is destroyed with
// `parent`.
GtkWidget* ask_close_anyway(GtkWindow* parent, std::function<void(bool close)> answered);

}  // namespace penrill::shell
