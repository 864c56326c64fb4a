// Trap disks: a disk of states that the step, with its roundings, maps into
// itself (after one step, or after two through a second disk). An orbit that
// reaches such a disk stays inside a modulus of 1.9 for ever, so it is
// known to be bounded long before its states repeat bit for bit. The disks
// are built around the attracting fixed point of the main cardioid and the
// attracting 2-cycle of the disk left of it.
#pragma once

#include <cstddef>

#include "render/orbit/kernel_builds.h"

namespace nebula {

struct TrapDisk {
  double wr = 0;
  double wi = 0;
  double radiusSquared = -1;  // below 0: no disk is proven

  bool Holds(double zr, double zi) const {
    const double dr = zr - wr;
    const double di = zi - wi;
    return dr * dr + di * di < radiusSquared;
  }
};

// A proven trap disk for c = (CReal, CImag), or none.
TrapDisk TrapDiskFor(float CReal, float CImag);

// The disks of the points (CReal, CImags[i]) for i below `count`, four at a
// time: each the very disk TrapDiskFor makes, bit for bit.
void TrapDisksFor(float CReal, const float* CImags, std::size_t count, TrapDisk* disks,
                  KernelBuild kernels);

}  // namespace nebula
