/*
 * Chooses between the kernel builds by testing the processor for AVX2.
 */
#include "render/orbit/kernel_builds.h"

namespace nebula {

bool Runs(KernelBuild build) {
  return build == KernelBuild::kBaseline || __builtin_cpu_supports("avx2");
}

KernelBuild ProcessorKernels() {
  // Set once, on the first call, even when threads race to it.
  static const KernelBuild build = Runs(KernelBuild::kAvx2) ? KernelBuild::kAvx2
                                                             : KernelBuild::kBaseline;
  return build;
}

}  // namespace nebula
