// Runs Pandoc exports the way the program does, from wherever this file is
// copied to, so the tests choose what stands beside it as the companion.
// Arguments: MARKDOWN_FILE FORMAT OUT_PATH, repeated; all exports run at once,
// each on its own thread. Prints a JSON array of {"ok": bool, "text": string}.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "export/export.hpp"

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::cerr << "usage: export_probe MARKDOWN_FILE FORMAT OUT_PATH [...]\n";
    return 2;
  }
  size_t jobs = static_cast<size_t>(argc - 1) / 3;
  std::vector<nlohmann::json> answers(jobs);
  std::vector<std::thread> threads;
  for (size_t job = 0; job < jobs; ++job) {
    std::ifstream in(argv[1 + job * 3], std::ios::binary);
    std::string markdown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string format = argv[2 + job * 3];
    std::string out_path = argv[3 + job * 3];
    threads.emplace_back([&answers, job, markdown = std::move(markdown), format, out_path] {
      auto result = penrill::exports::export_pandoc(markdown, format, out_path);
      answers[job] = {{"ok", result.ok()}, {"text", result ? result.value() : result.error()}};
    });
  }
  for (auto& thread : threads) thread.join();
  std::cout << nlohmann::json(answers).dump() << std::endl;
  return 0;
}
