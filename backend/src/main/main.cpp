#include "lib/app.hpp"

int main() { return penrill::run(); }
