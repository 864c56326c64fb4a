// Raw terminal bytes through the key decoder: it never crashes, every byte
// either completes keys or is held (or is the dropped line feed of a CR LF),
// it never makes more keys than bytes, Timeout always empties what is held,
// and the characters it delivers are real code points.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/key.h"
#include "console/key_decoder.h"
#include "fuzz/check.h"

namespace {

using nebula::Key;
using nebula::KeyDecoder;

void CheckKeys(const std::vector<Key>& keys) {
  for (const Key& key : keys) {
    if (key.kind == Key::Kind::Extended) {
      FUZZ_CHECK(key.character == 0, "extended key with a character");
      continue;
    }
    FUZZ_CHECK(key.scanCode == 0, "character key with a scan code");
    const char32_t c = key.character;
    FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF), "decoded U+%X", unsigned(c));
    // Raw LF and DEL never come through: they are Enter and Backspace.
    FUZZ_CHECK(c != 10 && c != 127, "raw control %u delivered", unsigned(c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  std::size_t keyCount = 0;
  // Bit 7 of the first byte sends a Timeout after every byte that leaves
  // something held; the rest of the input is the byte stream.
  const bool timeouts = size > 0 && (data[0] & 0x80) != 0;
  std::uint8_t previous = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::vector<Key> keys = decoder.Feed(data[i]);
    CheckKeys(keys);
    keyCount += keys.size();
    const bool droppedLineFeed = data[i] == '\n' && previous == '\r';
    FUZZ_CHECK(!keys.empty() || decoder.Pending() || droppedLineFeed, "byte %zu (0x%02X) vanished",
               i, data[i]);
    FUZZ_CHECK(keyCount <= i + 1, "%zu keys from %zu bytes", keyCount, i + 1);
    if (timeouts && decoder.Pending()) {
      const std::vector<Key> flushed = decoder.Timeout();
      FUZZ_CHECK(!flushed.empty() && !decoder.Pending(), "Timeout left bytes held");
      CheckKeys(flushed);
      keyCount += flushed.size();
    }
    previous = data[i];
  }
  const std::vector<Key> flushed = decoder.Timeout();
  CheckKeys(flushed);
  FUZZ_CHECK(!decoder.Pending(), "Timeout left bytes held");
  FUZZ_CHECK(keyCount + flushed.size() <= size, "more keys than bytes");

  // Printable ASCII alone decodes one key per byte, unchanged.
  KeyDecoder plain;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0x20 || data[i] > 0x7E) continue;
    const std::vector<Key> keys = plain.Feed(data[i]);
    FUZZ_CHECK(keys.size() == 1 && keys[0] == Key::Char(data[i]), "printable 0x%02X misread",
               data[i]);
  }
  return 0;
}
