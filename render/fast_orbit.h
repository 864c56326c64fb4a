// The orbit of one sample point, traced for a parallel render: the same steps,
// values and failures as TraceOrbit, with two exact shortcuts. The escape
// test compares the squared modulus with a threshold instead of rounding a
// square root (the same outcome for every value), and a bounded orbit whose
// state (zr, zi) repeats bit for bit is known to cycle for ever, so it is not
// followed to Nmax step by step.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "render/hit_record.h"

namespace nebula {

// Thrown out of a trace when the render is being abandoned.
struct TraceStopped {};

struct OrbitSettings {
  float Nmax = 0;
  std::int16_t BitmapSize = 0;
  float ZoomFactor = 0;
  const std::atomic<bool>* stop = nullptr;  // polled now and then in long orbits
  std::uint64_t* steps = nullptr;           // when set, counts the orbit steps computed
};

// TraceOrbit in test mode: the OrbitClass.
float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings);

// The sample points (CReal, CImags[i]) in order, as the render driver traces
// them: the test trace, then the plot trace when the class is OrbitMode. A
// failure is raised after the hits of every point before the failing one.
void TraceSamplePoints(float CReal, std::span<const float> CImags, const OrbitSettings& settings,
                       float OrbitMode, HitRecord& record);

// TraceOrbit in plot mode: appends the orbit's hits to `record` (hits made
// before a failure stay in it, then the failure is raised).
void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings, HitRecord& record);

}  // namespace nebula
