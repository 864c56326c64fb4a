// The hits of traced orbits, recorded in the order the exact loop makes
// them: from the states the test traces kept, or by stepping an orbit once
// more with the double shortcut and its cycle proof. A cycle is recorded as
// one pass and a number of repeats.
#pragma once

#include <vector>

#include "render/hits/hit_record.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/point_batch.h"
#include "render/orbit/trace_settings.h"

namespace nebula {

class HitMaker;

// The plot traces of a batch whose test traces are done, in sampling order:
// the hits of every point whose class is OrbitMode, up to the first failure,
// which is then raised.
void PlotSamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                      const PixelMapping& pixels, float OrbitMode, HitRecord& record);

// TraceOrbit in plot mode: appends the orbit's hits to `record` (hits made
// before a failure stay in it, then the failure is raised).
void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings,
                 const PixelMapping& pixels, HitRecord& record);

// The plot trace of an orbit whose states its test trace kept, as RecordOrbit
// makes it (with their hits where known): the hits of every state and, for
// one that cycles, the passes over its cycle that the loop goes on to make.
void PlotKeptStates(const PointBatch& batch, const PointOutcome& outcome,
                    const std::vector<Hit>* hits, float Nmax, const HitMaker& maker,
                    HitRecord& record);

}  // namespace nebula
