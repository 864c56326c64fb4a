#include "render/orbit/arithmetic.h"

namespace nebula {

std::int16_t RoundToIntegerSlowly(Extended value, Place where) {
  // nearbyint rounds in the current mode, which is to nearest with ties to even.
  const Extended rounded = std::nearbyint(value);
  if (!(rounded >= -32768 && rounded <= 32767)) RaiseRuntimeError(ErrorCode::Overflow, where);
  return static_cast<std::int16_t>(rounded);
}

void RaiseOverflow16(Place where) {
  RaiseRuntimeError(ErrorCode::Overflow, where);
}

}  // namespace nebula
