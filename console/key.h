// A key as the keyboard delivers it: a character (a code point, control
// characters included) or a key without a character code, named by its PC scan
// code.
#pragma once

#include <cstdint>
#include <string>

namespace nebula {

namespace scan {
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kUnknown = 0;  // a sequence we do not know
}  // namespace scan

namespace ascii {
inline constexpr char32_t kCtrlC = 3;
inline constexpr char32_t kBackspace = 8;
inline constexpr char32_t kTab = 9;
inline constexpr char32_t kEnter = 13;
inline constexpr char32_t kEscape = 27;
}  // namespace ascii

struct Key {
  enum class Kind { Character, Extended };
  Kind kind = Kind::Character;
  char32_t character = 0;     // Character: the code point (below 32 for control keys)
  std::uint8_t scanCode = 0;  // Extended: the PC scan code

  static Key Char(char32_t c) { return Key{Kind::Character, c, 0}; }
  static Key Extended(std::uint8_t code) { return Key{Kind::Extended, 0, code}; }
  bool IsExtended(std::uint8_t code) const { return kind == Kind::Extended && scanCode == code; }
  bool IsChar(char32_t c) const { return kind == Kind::Character && character == c; }
  friend bool operator==(const Key&, const Key&) = default;
};

// The text PollKey returns for a key: the character in UTF-8, or the
// character 0 followed by the scan code.
std::string PollKeyText(const Key& key);

// UTF-8 encoding of one code point.
std::string Utf8(char32_t codePoint);
// UTF-8 encoding of a run of code points.
std::string Utf8(const std::u32string& text);

}  // namespace nebula
