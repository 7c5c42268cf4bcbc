#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fs_cmds/utf8_text.hpp"

// The UTF-8 check runs 32 bytes at a time where the processor allows; it must
// give the same answer as the byte-at-a-time check on every input, including
// sequences that straddle two 32-byte blocks.
namespace penrill::fs_cmds {
namespace {

struct Verdict {
  size_t valid;
  bool invalid;
  bool operator==(const Verdict&) const = default;
};

Verdict fast(const std::string& bytes) {
  Verdict verdict{};
  verdict.valid = check_utf8(bytes, verdict.invalid);
  return verdict;
}

Verdict portable(const std::string& bytes) {
  Verdict verdict{};
  verdict.valid = detail::check_utf8_portable(bytes, verdict.invalid);
  return verdict;
}

std::string describe(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

// `piece` placed so that it starts `offset` bytes into ASCII text of 100
// bytes, which spans blocks of 32 bytes.
std::string placed(const std::string& piece, size_t offset) {
  std::string text(100, 'a');
  text.replace(offset, piece.size(), piece);
  return text;
}

TEST(Utf8Check, AgreesOnEveryTwoByteSequence) {
  int disagreements = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string piece{static_cast<char>(a), static_cast<char>(b)};
      for (size_t offset : {0, 31, 62, 98}) {
        std::string text = placed(piece, offset);
        if (!(fast(text) == portable(text)) && ++disagreements < 5) {
          ADD_FAILURE() << describe(text);
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Utf8Check, AgreesOnEveryThreeByteSequence) {
  int disagreements = 0;
  for (int a = 0x80; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        std::string piece{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        std::string text = placed(piece, 30 + (a + b + c) % 3);
        if (!(fast(text) == portable(text)) && ++disagreements < 5) {
          ADD_FAILURE() << describe(text);
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Utf8Check, AgreesOnFourByteSequencesNearTheLimits) {
  const int seconds[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF0};
  int disagreements = 0;
  for (int a = 0xE0; a < 256; ++a) {
    for (int b : seconds) {
      for (int c : seconds) {
        for (int d : seconds) {
          std::string piece{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                            static_cast<char>(d)};
          for (size_t offset : {0, 29, 30, 31, 32, 96}) {
            std::string text = placed(piece, offset);
            if (!(fast(text) == portable(text)) && ++disagreements < 5) {
              ADD_FAILURE() << describe(text);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Utf8Check, AgreesOnRandomText) {
  // Valid characters of every length with now and then a damaged byte, so
  // that errors and cut sequences fall at every position of a block.
  const std::string characters[] = {"a",
                                    "\n",
                                    "\xC3\xA9",
                                    "\xDF\xBF",
                                    "\xE2\x82\xAC",
                                    "\xED\x9F\xBF",
                                    "\xEF\xBF\xBF",
                                    "\xF0\x9F\x93\x9D",
                                    "\xF4\x8F\xBF\xBF"};
  std::mt19937 random(20240601);
  int disagreements = 0;
  int invalid_seen = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    size_t length = random() % 300;
    while (text.size() < length) text += characters[random() % std::size(characters)];
    if (round % 2 == 0 && !text.empty()) {
      text[random() % text.size()] = static_cast<char>(random() % 256);
    }
    if (round % 7 == 0 && !text.empty()) text.pop_back();
    Verdict expected = portable(text);
    invalid_seen += expected.invalid;
    if (!(fast(text) == expected) && ++disagreements < 5) ADD_FAILURE() << describe(text);
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(invalid_seen, 1000);  // the damage did reach the check
}

}  // namespace
}  // namespace penrill::fs_cmds
