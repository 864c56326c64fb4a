/*
 * Drives KeyDecoder with raw terminal bytes and compares the keys that come out. Bytes go in one
 * at a time, and Timeout() stands for the silence after which an unfinished sequence has to be
 * settled. The tests go from a table of whole inputs, through keys cut at each byte, to random
 * streams; they share the rule that nothing stays pending once a key is complete or a timeout has
 * passed. The last test leaves the decoder aside and checks how keys and code points are turned
 * into strings.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/key.h"

namespace nebula {
namespace {

// The kind is part of the text, so a character and a scan code with the same number never compare
// equal, and a failed comparison prints readable keys.
std::string Describe(const Key& key) {
  if (key.kind == Key::Kind::Extended) return "Ext(" + std::to_string(key.scanCode) + ")";
  return "Char(" + std::to_string(static_cast<unsigned long>(key.character)) + ")";
}

std::vector<std::string> Describe(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const Key& key : keys) out.push_back(Describe(key));
  return out;
}

// Keys are gathered across all Feed() calls because one byte can yield several: in ESC [ 1
// followed by Ctrl+C, the last byte gives both the unknown key and Ctrl+C. Timeout() comes once,
// after the last byte.
std::vector<Key> FeedAll(KeyDecoder& decoder, const std::string& bytes, bool timeout) {
  std::vector<Key> keys;
  for (const char b : bytes) {
    for (const Key& key : decoder.Feed(static_cast<std::uint8_t>(b))) keys.push_back(key);
  }
  if (timeout) {
    for (const Key& key : decoder.Timeout()) keys.push_back(key);
  }
  return keys;
}

Key C(char32_t c) {
  return Key::Char(c);
}
Key X(std::uint8_t code) {
  return Key::Extended(code);
}
const Key kEsc = Key::Char(ascii::kEscape);
// U+FFFD, the Unicode replacement character, is expected for bytes that are not valid UTF-8. A
// valid prefix cut short gives one, as with E2 82 before a letter, while E0 80 gives two because
// 80 cannot follow E0.
const Key kBad = Key::Char(0xFFFD);
const Key kUnknown = Key::Extended(scan::kUnknown);

struct DecodeCase {
  const char* name;
  // A std::string can hold zero bytes, but only if it is built with an explicit length, as the
  // control bytes case does with 4.
  std::string bytes;
  bool timeout;  // send Timeout() after the bytes
  std::vector<Key> keys;
};

TEST(KeyDecoder, DecodesByteSequencesIntoKeys) {
  // Some literals are split before a letter such as a, which would otherwise be read as one more
  // digit of the hex escape in front of it.
  const DecodeCase cases[] = {
      {"plain text", "a1 ~", false, {C('a'), C('1'), C(' '), C('~')}},
      {"backspace bytes", "\x7f\x08", false, {C(ascii::kBackspace), C(ascii::kBackspace)}},
      {"cr or lf is enter", "\ra\nb", false, {C(ascii::kEnter), C('a'), C(ascii::kEnter), C('b')}},
      {"cr lf is one enter", "\r\n\r\n", false, {C(ascii::kEnter), C(ascii::kEnter)}},
      {"lf cr and lf lf are two",
       "\n\r\n\n",
       false,
       {C(ascii::kEnter), C(ascii::kEnter), C(ascii::kEnter)}},
      {"cr ends a sequence, its lf is paired", "\x1b[1\r\n", false, {kUnknown, C(ascii::kEnter)}},
      {"control bytes",
       std::string("\x03\x09\x01\x00", 4),
       false,
       {C(ascii::kCtrlC), C(ascii::kTab), C(1), C(0)}},
      {"csi arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       false,
       {X(scan::kUp), X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"ss3 arrows",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       false,
       {X(scan::kUp), X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"home and end letters",
       "\x1b[H\x1b[F\x1bOH\x1bOF",
       false,
       {X(scan::kHome), X(scan::kEnd), X(scan::kHome), X(scan::kEnd)}},
      {"numbered editing keys",
       "\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       false,
       {X(scan::kHome), X(scan::kHome), X(scan::kEnd), X(scan::kEnd), X(scan::kInsert),
        X(scan::kDelete), X(scan::kPageUp), X(scan::kPageDown)}},
      {"F1-F4 both forms", "\x1bOP\x1bOS\x1b[11~\x1b[14~", false, {X(59), X(62), X(59), X(62)}},
      {"F5-F12",
       "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       false,
       {X(63), X(64), X(68), X(scan::kF11), X(scan::kF12)}},
      {"modifiers give the plain key",
       "\x1b[1;5C\x1b[3;2~\x1b[1;5P\x1b[5D",
       false,
       {X(scan::kRight), X(scan::kDelete), X(scan::kF1), X(scan::kLeft)}},
      {"linux console F1", "\x1b[[A", false, {X(scan::kF1)}},
      {"unknown sequences swallowed whole",
       "\x1b[Z\x1b[99~\x1b[?25hq\x1bOx",
       false,
       {kUnknown, kUnknown, kUnknown, C('q'), kUnknown}},
      {"overlong parameter run is one key",
       "\x1b[" + std::string(500, '1') + "~z",
       false,
       {kUnknown, C('z')}},
      {"lone esc at timeout", "\x1b", true, {kEsc}},
      {"esc then letter",
       "\x1b"
       "a",
       false,
       {kEsc, C('a')}},
      {"esc esc", "\x1b\x1b[A", false, {kEsc, X(scan::kUp)}},
      {"esc then backspace", "\x1b\x7f", false, {kEsc, C(ascii::kBackspace)}},
      {"esc [ at timeout is two keys", "\x1b[", true, {kEsc, C('[')}},
      {"cut-short sequence at timeout", "\x1b[1;", true, {kUnknown}},
      {"control byte ends a sequence", "\x1b[1\x03", false, {kUnknown, C(ascii::kCtrlC)}},
      {"utf-8 two to four bytes",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       false,
       {C(0xE9), C(0x20AC), C(0x1F600)}},
      {"stray and invalid bytes",
       "\x80\xc0\xff"
       "a",
       false,
       {kBad, kBad, kBad, C('a')}},
      {"overlong and surrogate", "\xe0\x80\xed\xa0", false, {kBad, kBad, kBad, kBad}},
      {"beyond U+10FFFF", "\xf4\x90", false, {kBad, kBad}},
      {"truncated prefix then ascii",
       "\xe2\x82"
       "a",
       false,
       {kBad, C('a')}},
      {"truncated prefix then esc seq", "\xe2\x1b[A", false, {kBad, X(scan::kUp)}},
      {"incomplete utf-8 at timeout", "\xf0\x9f\x98", true, {kBad}},
  };
  for (const DecodeCase& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Describe(FeedAll(decoder, c.bytes, c.timeout)), Describe(c.keys)) << c.name;
    // Holds for the cases without a timeout too, so their bytes must end on a complete key; one
    // that stops inside a sequence needs timeout set.
    EXPECT_FALSE(decoder.Pending()) << c.name;
  }
}

// However the bytes of a key are split over reads, nothing comes out before its last byte
// and the key comes out with it.
TEST(KeyDecoder, HoldsEverySplitKeyUntilItsLastByte) {
  const std::pair<std::string, Key> keys[] = {
      {"\x1b[A", X(scan::kUp)},
      {"\x1bOD", X(scan::kLeft)},
      {"\x1b[1;5C", X(scan::kRight)},
      {"\x1b[3~", X(scan::kDelete)},
      {"\x1b[24~", X(scan::kF12)},
      {"\x1bOP", X(scan::kF1)},
      {"\x1b[[E", X(63)},
      {"\x1b[?1;2c", kUnknown},
      {"\xc3\xa9", C(0xE9)},
      {"\xe2\x82\xac", C(0x20AC)},
      {"\xf0\x9f\x98\x80", C(0x1F600)},
  };
  for (const auto& [bytes, key] : keys) {
    KeyDecoder decoder;
    // Stops one short of the end, so the last byte is left for the check below. For ESC [ 3 ~ the
    // loop feeds three bytes, and the tilde brings out Delete.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      EXPECT_TRUE(decoder.Feed(static_cast<std::uint8_t>(bytes[i])).empty()) << Describe(key) << i;
      EXPECT_TRUE(decoder.Pending()) << Describe(key) << " byte " << i;
    }
    EXPECT_EQ(Describe(decoder.Feed(static_cast<std::uint8_t>(bytes.back()))),
              Describe(std::vector<Key>{key}));
    EXPECT_FALSE(decoder.Pending()) << Describe(key);
    // A finished key must leave nothing behind that a later timeout would turn into a second key.
    EXPECT_TRUE(decoder.Timeout().empty()) << Describe(key);
  }
}

// Garbage never hangs the decoder and never yields a character that is no code point.
TEST(KeyDecoder, RandomStreamsGiveValidKeysAndTimeoutEmptiesThem) {
  // The fixed seed repeats the same stream on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 5);
  const std::string alphabet = "\x1b[O1;~\r\n\xc3\xe2\x82\xf0\x9f\x80";
  // Extended keys carry no character to check. Others must lie within U+10FFFF and outside the
  // surrogates D800 to DFFF.
  const auto valid = [](const Key& key) {
    if (key.kind == Key::Kind::Extended) return true;
    return key.character <= 0x10FFFF && !(key.character >= 0xD800 && key.character <= 0xDFFF);
  };
  // One decoder serves all rounds, so anything that Timeout() failed to clear would carry over
  // into the next 8 bytes.
  KeyDecoder decoder;
  for (int round = 0; round < 2000; ++round) {
    for (int i = 0; i < 8; ++i) {
      // Mostly bytes that build sequences, so that deep states are reached.
      const std::uint8_t byte =
          pick(random) == 0 ? static_cast<std::uint8_t>(random())
                            : static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
      for (const Key& key : decoder.Feed(byte)) ASSERT_TRUE(valid(key)) << Describe(key);
    }
    for (const Key& key : decoder.Timeout()) ASSERT_TRUE(valid(key)) << Describe(key);
    ASSERT_FALSE(decoder.Pending()) << round;
  }
}

TEST(Key, PollKeyTextAndUtf8) {
  EXPECT_EQ(PollKeyText(Key::Char('a')), "a");
  EXPECT_EQ(PollKeyText(Key::Char(ascii::kEnter)), "\r");
  EXPECT_EQ(PollKeyText(Key::Char(0)), std::string(1, '\0'));
  EXPECT_EQ(PollKeyText(Key::Char(0x20AC)), "\xe2\x82\xac");
  // An extended key becomes a zero byte followed by its scan code. The length 2 is needed because
  // a plain literal would end at that zero and compare as empty.
  EXPECT_EQ(PollKeyText(Key::Extended(scan::kF11)), std::string("\0\x85", 2));
  EXPECT_EQ(PollKeyText(Key::Extended(scan::kLeft)), std::string("\0K", 2));
  EXPECT_EQ(PollKeyText(Key::Extended(scan::kDelete)), std::string("\0S", 2));
  EXPECT_EQ(PollKeyText(Key::Extended(scan::kF1)), std::string("\0;", 2));
  // The values sit at the edges of the encoded lengths: 7F is the last to take one byte and 80 the
  // first to take two. A surrogate or a number above 10FFFF comes out as EF BF BD, the encoding of
  // U+FFFD.
  EXPECT_EQ(Utf8(0x7F), "\x7f");
  EXPECT_EQ(Utf8(0x80), "\xc2\x80");
  EXPECT_EQ(Utf8(0xFFFF), "\xef\xbf\xbf");
  EXPECT_EQ(Utf8(0x10FFFF), "\xf4\x8f\xbf\xbf");
  EXPECT_EQ(Utf8(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(Utf8(0x110000), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace nebula
