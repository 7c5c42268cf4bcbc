#include "app/app.hpp"

int main() { return penrill::app::run(); }
