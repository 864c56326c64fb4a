#include "console/key_decoder.h"

#include <cstddef>

namespace nebula {

namespace {

constexpr char kEsc = '\x1b';
constexpr char32_t kReplacement = 0xFFFD;
// No key sequence comes near this; longer runs are swallowed without being
// stored, so a stream of parameter bytes cannot grow the buffer.
constexpr std::size_t kMaxSequence = 32;

Key ByteKey(std::uint8_t byte) {
  if (byte == 127 || byte == 8) return Key::Char(ascii::kBackspace);
  // Raw mode passes CR unchanged; LF still arrives from Ctrl+J and some pastes.
  // Either is Enter; the LF of a CR LF pair is dropped before it gets here.
  if (byte == 13 || byte == 10) return Key::Char(ascii::kEnter);
  return Key::Char(byte);
}

// Total length of the UTF-8 sequence this byte starts, 0 when it starts none
// (continuation bytes, the overlong leads C0 and C1, and F5 upward).
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the byte continues the held prefix. The second byte is narrowed so
// that overlong forms, surrogates and values above U+10FFFF never decode.
bool ContinuesUtf8(const std::string& pending, std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) return false;
  if (pending.size() == 1) {
    switch (static_cast<std::uint8_t>(pending[0])) {
      case 0xE0:
        return byte >= 0xA0;
      case 0xED:
        return byte <= 0x9F;
      case 0xF0:
        return byte >= 0x90;
      case 0xF4:
        return byte <= 0x8F;
      default:
        break;
    }
  }
  return true;
}

char32_t DecodeUtf8(const std::string& bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  char32_t value = bytes.size() == 2   ? (lead & 0x1Fu)
                   : bytes.size() == 3 ? (lead & 0x0Fu)
                                       : (lead & 0x07u);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    value = (value << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3Fu);
  }
  return value;
}

std::uint8_t NumberKey(unsigned number) {
  switch (number) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(scan::kF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(scan::kF1 + 5 + (number - 17));
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return scan::kUnknown;
  }
}

std::uint8_t LetterKey(char final) {
  switch (final) {
    // Lower-case a..d are the shifted and controlled arrows of rxvt.
    case 'A':
    case 'a':
      return scan::kUp;
    case 'B':
    case 'b':
      return scan::kDown;
    case 'C':
    case 'c':
      return scan::kRight;
    case 'D':
    case 'd':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<std::uint8_t>(scan::kF1 + (final - 'P'));
    default:
      return scan::kUnknown;
  }
}

// A complete sequence: ESC, '[' or 'O', the body, the final byte. Modifier
// parameters (the ";5" of Ctrl+Right) are ignored: the plain key is meant.
std::uint8_t SequenceKey(const std::string& sequence) {
  const char final = sequence.back();
  const std::string body = sequence.substr(2, sequence.size() - 3);
  if (body == "[") {  // the Linux console's F1..F5: ESC [ [ A..E
    return final >= 'A' && final <= 'E' ? static_cast<std::uint8_t>(scan::kF1 + (final - 'A'))
                                        : scan::kUnknown;
  }
  for (const char c : body) {
    if ((c < '0' || c > '9') && c != ';' && c != ':')
      return scan::kUnknown;  // private or intermediate
  }
  // rxvt ends the numbered keys with ^, $ or @ when a modifier is held.
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    unsigned number = 0;
    for (std::size_t i = 0; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
      if (number < 1000) number = number * 10 + static_cast<unsigned>(body[i] - '0');
    }
    return NumberKey(number);
  }
  return LetterKey(final);
}

// Whatever is held, taken as complete: a lone Esc is the Esc key; Esc and the
// introducer alone were most likely typed as two keys; anything longer is a
// sequence cut short.
void Flush(std::string& pending, std::vector<Key>& keys) {
  if (pending.empty()) return;
  if (pending[0] == kEsc) {
    if (pending.size() <= 2) keys.push_back(Key::Char(ascii::kEscape));
    if (pending.size() == 2) keys.push_back(Key::Char(static_cast<std::uint8_t>(pending[1])));
    if (pending.size() > 2) keys.push_back(Key::Extended(scan::kUnknown));
  } else {
    keys.push_back(Key::Char(kReplacement));  // one for the whole truncated prefix
  }
  pending.clear();
}

void StartByte(std::string& pending, std::uint8_t byte, std::vector<Key>& keys) {
  if (byte == static_cast<std::uint8_t>(kEsc) || Utf8Length(byte) > 0) {
    pending.assign(1, static_cast<char>(byte));
  } else if (byte < 0x80) {
    keys.push_back(ByteKey(byte));
  } else {
    keys.push_back(Key::Char(kReplacement));
  }
}

void EscapeByte(std::string& pending, std::uint8_t byte, std::vector<Key>& keys) {
  const char c = static_cast<char>(byte);
  if (pending.size() == 1) {
    if (c == '[' || c == 'O') {
      pending += c;
    } else {
      keys.push_back(Key::Char(ascii::kEscape));
      pending.clear();
      StartByte(pending, byte, keys);
    }
    return;
  }
  const bool csi = pending[1] == '[';
  if (csi && pending.size() == 2 && c == '[') {
    pending += c;
    return;
  }
  const bool linuxF = csi && pending.size() == 3 && pending[2] == '[';
  // '$' is taken as final so that rxvt's Shift+Ins (ESC [ 2 $) does not wait
  // for another byte; no key sequence uses it as an intermediate.
  const bool final = (byte >= 0x40 && byte <= 0x7E) || (csi && c == '$');
  const bool body =
      !linuxF && (csi ? (byte >= 0x20 && byte <= 0x3F) : (byte >= 0x30 && byte <= 0x3F));
  if (final) {
    std::uint8_t code = scan::kUnknown;
    if (pending.size() < kMaxSequence) {
      pending += c;
      code = SequenceKey(pending);
    }
    keys.push_back(Key::Extended(code));
    pending.clear();
  } else if (body) {
    if (pending.size() < kMaxSequence) pending += c;
  } else {
    // A byte that cannot belong to a sequence ends it, and is a key of its own.
    Flush(pending, keys);
    StartByte(pending, byte, keys);
  }
}

void Utf8Byte(std::string& pending, std::uint8_t byte, std::vector<Key>& keys) {
  if (ContinuesUtf8(pending, byte)) {
    pending += static_cast<char>(byte);
    if (pending.size() == Utf8Length(static_cast<std::uint8_t>(pending[0]))) {
      keys.push_back(Key::Char(DecodeUtf8(pending)));
      pending.clear();
    }
  } else {
    Flush(pending, keys);
    StartByte(pending, byte, keys);
  }
}

}  // namespace

std::vector<Key> KeyDecoder::Feed(std::uint8_t byte) {
  std::vector<Key> keys;
  // A CR is never held, so nothing is pending when its LF follows.
  const bool pairedLineFeed = byte == '\n' && afterCarriageReturn_;
  afterCarriageReturn_ = byte == '\r';
  if (pairedLineFeed) return keys;
  if (pending_.empty()) {
    StartByte(pending_, byte, keys);
  } else if (pending_[0] == kEsc) {
    EscapeByte(pending_, byte, keys);
  } else {
    Utf8Byte(pending_, byte, keys);
  }
  return keys;
}

std::vector<Key> KeyDecoder::Timeout() {
  std::vector<Key> keys;
  Flush(pending_, keys);
  return keys;
}

}  // namespace nebula
