#pragma once

#include <string>
#include <vector>

namespace penrill::spelling {

// The tags of the dictionaries enchant has on this system, sorted, each once
// (several providers may offer the same language).
std::vector<std::string> installed_dictionaries();

}  // namespace penrill::spelling
