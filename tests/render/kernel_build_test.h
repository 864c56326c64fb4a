// A test suite run once for every build of the vector kernels, the baseline
// and AVX2 (skipped on a processor without it), each compared with the exact
// step: every build a processor may run is one the tests have run.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "render/orbit/kernel_builds.h"

namespace nebula {

// Test output names the build rather than dumping its bytes.
inline void PrintTo(KernelBuild build, std::ostream* out) {
  *out << (build == KernelBuild::kAvx2 ? "Avx2" : "Baseline");
}

}  // namespace nebula

namespace nebula::testing {

class EachKernelBuild : public ::testing::TestWithParam<KernelBuild> {
 protected:
  void SetUp() override {
    if (!Runs(GetParam())) GTEST_SKIP() << "this processor has no AVX2";
  }
  KernelBuild Build() const { return GetParam(); }
};

inline std::string KernelBuildName(const ::testing::TestParamInfo<KernelBuild>& info) {
  return info.param == KernelBuild::kAvx2 ? "Avx2" : "Baseline";
}

}  // namespace nebula::testing

// Runs the TEST_Ps of `suite`, derived from EachKernelBuild, in both builds.
#define NEBULA_IN_EACH_KERNEL_BUILD(suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite,                                                  \
                           ::testing::Values(KernelBuild::kBaseline, KernelBuild::kAvx2), \
                           ::nebula::testing::KernelBuildName)
