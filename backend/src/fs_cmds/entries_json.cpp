#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "fs_cmds/fs_cmds.hpp"

namespace penrill::fs_cmds {

std::string entries_to_json(const std::vector<Entry>& entries) {
  // Ordered, so that the keys keep the order name, path, is_dir.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Entry& entry : entries) {
    nlohmann::ordered_json row = {
        {"name", entry.name}, {"path", entry.path}, {"is_dir", entry.is_dir}};
    if (entry.invalid_name) row["invalidName"] = true;
    array.push_back(std::move(row));
  }
  // Records from list_dir are valid UTF-8 already; any other bad byte becomes
  // U+FFFD so that the answer is always well-formed JSON.
  return json_text(array);
}

}  // namespace penrill::fs_cmds
