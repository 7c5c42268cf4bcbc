#pragma once

#include <string>

namespace penrill::bench {

// Notes-like Markdown of at least `size` bytes: mostly prose, with a heading
// per section and a list, a code block and a table now and then (every 4th,
// 8th and 16th section). The same text bench/app_bench.py makes.
inline std::string notes_markdown(size_t size) {
  std::string text;
  for (size_t n = 0; text.size() < size; ++n) {
    std::string number = std::to_string(n);
    std::string prose =
        "Some running prose with *emphasis*, **strong text**, `inline code` and a "
        "[link](https://example.org/" +
        number + "). It goes on for a few more words to fill a line or two, as notes do.\n\n";
    text += "## Section " + number + "\n\n";
    for (int i = 0; i < 6; ++i) text += prose;
    if (n % 4 == 0) text += "- first item\n- second item with more words in it\n- third\n\n";
    if (n % 8 == 0) {
      text += "```js\nconst value" + number + " = compute(" + number + ");\nconsole.log(value" +
              number + ");\n```\n\n";
    }
    if (n % 16 == 0) {
      text += "| name | value |\n| --- | --- |\n| alpha | " + number + " |\n| beta | two |\n\n";
    }
  }
  return text;
}

}  // namespace penrill::bench
