// UTF-8 validation 32 bytes at a time with AVX2, after the "lookup" method of
// Keiser and Lemire (Validating UTF-8 In Less Than One Instruction Per Byte,
// 2021): three table look-ups classify each byte together with the one before
// it, and a test of the bytes two and three back finds the continuation bytes
// of three- and four-byte sequences.

#include "fs_cmds/utf8_text.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace penrill::fs_cmds::detail {

#if defined(__x86_64__)

namespace {

// Error classes, one bit each; a pair of bytes is ill-formed when the three
// look-ups agree on some bit.
constexpr char kTooShort = 1 << 0;                     // lead or ASCII, then lead or ASCII
constexpr char kTooLong = 1 << 1;                      // ASCII, then continuation
constexpr char kOverlong3 = 1 << 2;                    // E0, then 80..9F
constexpr char kTooLarge = 1 << 3;                     // F4..FF, then 90..BF
constexpr char kSurrogate = 1 << 4;                    // ED, then A0..BF
constexpr char kOverlong2 = 1 << 5;                    // C0 or C1, then continuation
constexpr char kTooLarge1000 = 1 << 6;                 // F5..FF, then 80..8F
constexpr char kOverlong4 = 1 << 6;                    // F0, then 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // continuation, then continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table(char t0, char t1, char t2, char t3, char t4,
                                                     char t5, char t6, char t7, char t8, char t9,
                                                     char t10, char t11, char t12, char t13,
                                                     char t14, char t15) {
  return _mm256_setr_epi8(t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t0,
                          t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15);
}

// The 32 bytes that begin `n` bytes before `input`.
template <int n>
__attribute__((target("avx2"))) inline __m256i shifted(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

__attribute__((target("avx2"))) size_t valid_prefix_avx2(const unsigned char* bytes, size_t size) {
  const __m256i first_high = table(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m256i first_low =
      table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
            kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
            kLarge | kSurrogate, kLarge, kLarge);
  constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m256i second_high =
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kCont | kOverlong3 | kTooLarge1000 | kOverlong4, kCont | kOverlong3 | kTooLarge,
            kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge, kTooShort, kTooShort,
            kTooShort, kTooShort);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i high_bit = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i third_byte_floor = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m256i fourth_byte_floor = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));

  __m256i previous = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    __m256i prev1 = shifted<1>(input, previous);
    __m256i classes = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(
                             first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble)),
                         _mm256_shuffle_epi8(first_low, _mm256_and_si256(prev1, low_nibble))),
        _mm256_shuffle_epi8(second_high,
                            _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble)));
    // Two continuations in a row are right only as bytes 3 or 4 of a
    // sequence, that is where the byte two back is E0..FF or three back F0..FF.
    __m256i must_continue = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(shifted<2>(input, previous), third_byte_floor),
                        _mm256_subs_epu8(shifted<3>(input, previous), fourth_byte_floor)),
        high_bit);
    __m256i error = _mm256_xor_si256(must_continue, classes);
    if (!_mm256_testz_si256(error, error)) break;
    previous = input;
  }
  // Every block up to `i` is valid, but a sequence that starts in its last
  // three bytes may go on beyond it: end before such a sequence.
  if (i >= 1 && bytes[i - 1] >= 0xC0) return i - 1;
  if (i >= 2 && bytes[i - 2] >= 0xE0) return i - 2;
  if (i >= 3 && bytes[i - 3] >= 0xF0) return i - 3;
  return i;
}

}  // namespace

size_t valid_prefix_wide(const unsigned char* bytes, size_t size) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2 ? valid_prefix_avx2(bytes, size) : 0;
}

#else

size_t valid_prefix_wide(const unsigned char*, size_t) { return 0; }

#endif

}  // namespace penrill::fs_cmds::detail
