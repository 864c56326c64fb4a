// The hits of traced orbits, recorded in the order the exact loop makes
// them: from the states the test traces kept, or by stepping an orbit once
// more with the double shortcut and its cycle proof. A cycle is recorded as
// one pass and a number of repeats.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "render/hits/hit_record.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/point_batch.h"
#include "render/orbit/trace_settings.h"

namespace nebula {

class HitMaker;

// Where the hits of an orbit too long to be held whole go while it is traced:
// whenever the record holds `most` hits, `take` is given it to fold the hits
// in order and leave it empty. An orbit that escapes after tens of millions
// of steps would otherwise hold every one of them.
struct HitPieces {
  std::size_t most;
  std::function<void(HitRecord&)> take;
};

// The hits of such a piece: 256 KiB, within the room a folder keeps.
inline constexpr std::size_t kOrbitPieceHits = std::size_t{1} << 15;

// The plot traces of a batch whose test traces are done, in sampling order:
// the hits of every point whose class is OrbitMode, up to the first failure,
// which is then raised. The orbits RecordOrbit traces hand `record` on in
// `pieces` when given.
void PlotSamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                      const PixelMapping& pixels, float OrbitMode, HitRecord& record,
                      const HitPieces* pieces = nullptr);

// TraceOrbit in plot mode: appends the orbit's hits to `record` (hits made
// before a failure stay in it, then the failure is raised), handing it on in
// `pieces` when given.
void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings,
                 const PixelMapping& pixels, HitRecord& record, const HitPieces* pieces = nullptr);

// The plot trace of an orbit whose states its test trace kept, as RecordOrbit
// makes it (with their hits where known): the hits of every state and, for
// one that cycles, the passes over its cycle that the loop goes on to make.
void PlotKeptStates(const PointBatch& batch, const PointOutcome& outcome,
                    const std::vector<Hit>* hits, float Nmax, const HitMaker& maker,
                    HitRecord& record);

}  // namespace nebula
