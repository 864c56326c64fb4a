#include "render/arithmetic.h"

namespace nebula {

std::int16_t RoundToIntegerSlowly(Extended value, Place where) {
  // nearbyint rounds in the current mode, which is to nearest with ties to even.
  const Extended rounded = std::nearbyint(value);
  if (!(rounded >= -32768 && rounded <= 32767)) RaiseRuntimeError(ErrorCode::Overflow, where);
  return static_cast<std::int16_t>(rounded);
}

std::int16_t Checked16(std::int32_t value, Place where) {
  if (value < -32768 || value > 32767) RaiseRuntimeError(ErrorCode::Overflow, where);
  return static_cast<std::int16_t>(value);
}

}  // namespace nebula
