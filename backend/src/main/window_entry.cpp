/*
 * Passes the launcher's call on to the app, with its int flag turned into a bool.
 */
#include "main/window_entry.hpp"

#include "app/app.hpp"

extern "C" __attribute__((visibility("default"))) int penrill_window_main(int hand_over_refused) {
  return penrill::app::run(hand_over_refused != 0);
}
