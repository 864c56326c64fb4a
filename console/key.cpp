/*
 * Turns keys and code points into UTF-8 bytes; character keys and whole strings both go through
 * the single-code-point encoder.
 */
#include "console/key.h"

namespace nebula {

std::string PollKeyText(const Key& key) {
  if (key.kind == Key::Kind::Extended) {
    // The initializer list keeps the leading NUL as a real byte, so the result has size 2.
    return std::string{'\0', static_cast<char>(key.scanCode)};
  }
  return Utf8(key.character);
}

std::string Utf8(char32_t codePoint) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; U+FFFD stands in.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
    codePoint = 0xFFFD;
  }
  const auto byte = [](char32_t bits) {
    return static_cast<char>(static_cast<unsigned char>(bits));
  };
  std::string text;
  if (codePoint < 0x80) {
    text += byte(codePoint);
  } else if (codePoint < 0x800) {
    // U+00E9: 0xE9 >> 6 is 3, giving C3; the low six bits, 0x29, give A9.
    text += byte(0xC0 | (codePoint >> 6));
    text += byte(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    text += byte(0xE0 | (codePoint >> 12));
    text += byte(0x80 | ((codePoint >> 6) & 0x3F));
    text += byte(0x80 | (codePoint & 0x3F));
  } else {
    text += byte(0xF0 | (codePoint >> 18));
    text += byte(0x80 | ((codePoint >> 12) & 0x3F));
    text += byte(0x80 | ((codePoint >> 6) & 0x3F));
    text += byte(0x80 | (codePoint & 0x3F));
  }
  return text;
}

std::string Utf8(const std::u32string& text) {
  std::string bytes;
  for (const char32_t c : text) bytes += Utf8(c);
  return bytes;
}

}  // namespace nebula
