// The hits of traced orbits, counted into a pair tally: the same counts as
// their recorded hits applied in order, with the centre pair's hits kept in
// order apart.
#pragma once

#include <cstdint>
#include <vector>

#include "render/hits/hit_record.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/double_step.h"
#include "render/orbit/point_batch.h"
#include "render/orbit/trace_settings.h"

namespace nebula {

class PairTally;
class HitFolder;
struct FoldedHits;

// A hit on the centre pair, with its state's place among the states keyed.
struct CentreHit {
  std::size_t state;
  Hit hit;
};

// The kept states of an orbit that cycles: the last `period` repeat.
struct KeptCycle {
  std::size_t first;
  std::size_t count;
  std::uint64_t period;
};

// Where the plot traces of batches go when they are tallied, with the room
// they take.
struct TallyTarget {
  PairTally* tally = nullptr;   // the hits away from the centre pair
  HitFolder* folder = nullptr;  // folds the orbits too long to be traced again
  // Its counts go on to the tally; the centre pair's hits stay, in order.
  FoldedHits* folded = nullptr;
  HitRecord scratch;
  // The keys of a window of the kept states at a time, so that their room
  // stays small however many states a batch keeps.
  std::vector<std::uint32_t> keys;
  std::vector<std::uint64_t> unsure;    // a bit for each key, set where it is kPairUnsure
  std::vector<std::uint32_t> chosen;    // the points whose orbits take more than their sure keys
  std::vector<CentreHit> centre;        // the kept states' hits on the centre pair, in order
  std::vector<std::uint64_t> onCentre;  // a bit for each kept state with such a hit
  std::vector<KeptCycle> cycles;        // the kept orbits that cycle, by their first state
  std::vector<State> traced;            // an orbit too long for the lanes to keep, traced again
  std::vector<std::uint32_t> tracedKeys;
  std::vector<std::uint64_t> tracedUnsure;
  std::vector<CentreHit> tracedCentre;
};

// PlotSamplePoints into a tally: the same hits, the centre pair's in order.
// A failure leaves the tally with part of the batch's hits.
void TallySamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                       const PixelMapping& pixels, float OrbitMode, TallyTarget& target);

}  // namespace nebula
