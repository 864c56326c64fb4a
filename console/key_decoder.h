// Turns the raw bytes of a terminal into keys: UTF-8 characters, control
// characters and the escape sequences of the usual terminals. Fed one byte at a
// time; a lone Esc is told apart from the start of a sequence by Timeout(),
// which the caller sends when no further byte came within a short wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/key.h"

namespace nebula {

class KeyDecoder {
 public:
  // The keys completed by this byte (none while a sequence is incomplete).
  std::vector<Key> Feed(std::uint8_t byte);
  // No byte came within the wait: whatever is pending is complete as it stands.
  std::vector<Key> Timeout();
  // True while bytes of an incomplete sequence are held.
  bool Pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
  // A line feed right after a carriage return is the same Enter (pasted text).
  bool afterCarriageReturn_ = false;
};

}  // namespace nebula
