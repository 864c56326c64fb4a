// TraceOrbit: follows the orbit of c with the exact loop. In plot mode every
// orbit point adds one hit to the pixel under it, read from and written to
// the file at once, mirrored into the conjugate half: the reference that
// every faster way of plotting must match byte for byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace nebula {

class BitmapFile;

// TraceMode "P" plots into `bitmap`; any other text only classifies. Returns
// the OrbitClass: kOutsideOrbit or kInsideOrbit.
float TraceOrbit(float CReal, float CImag, std::string_view TraceMode, float Nmax,
                 BitmapFile& bitmap, std::int16_t BitmapSize, float ZoomFactor);

}  // namespace nebula
