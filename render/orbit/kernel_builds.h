// The vector kernels, each written once and built twice: for AVX2 and for
// the baseline x86-64 processor. A kernel's body is always inlined into one
// function of each build, marked NEBULA_AVX2_BUILD or not, and the caller
// says which build runs through a KernelBuild (OrbitSettings carries the
// processor's). The tests of the kernels' callers run in both builds against
// the exact step (the suites of tests/render/kernel_build_test.h).
//
// The kernels, the one list of them:
//   LaneBlock         orbit/lane_kernels.cpp        a block of passes of the lanes of OrbitLanes
//   QuickEscapeGroup  orbit/quick_escape_group.cpp  the first steps of sixteen sample points
//   CopySeenPoints    orbit/seen_points.cpp         the points not left out as unseen escapes
//   TrapDisksFor      orbit/trap_disks.cpp          the trap disks of four sample points
//   QuickPixels4      hits/pixel_lanes.cpp          the pixels under four orbit states
//   PairKeys          hits/pixel_lanes.cpp          the tally keys under many orbit states
//   AddPairKeys       hits/pixel_lanes.cpp          the same keys, added to a tally as made
#pragma once

namespace nebula {

enum class KernelBuild { kBaseline, kAvx2 };

// AVX2 where the processor has it, else the baseline build.
KernelBuild ProcessorKernels();

// Whether this processor can run `build`.
bool Runs(KernelBuild build);

}  // namespace nebula

// Marks a kernel's AVX2 build: the same operations on wider vectors, so the
// same results.
#define NEBULA_AVX2_BUILD [[gnu::target("avx2")]]
