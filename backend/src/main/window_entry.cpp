#include "main/window_entry.hpp"

#include "app/app.hpp"

extern "C" __attribute__((visibility("default"))) int penrill_window_main() {
  return penrill::app::run();
}
