/*
 * Gives each sample point a test trace and, if the class it returns equals OrbitMode, a second
 * trace that plots; a break is checked before each point.
 */
#include "render/serial_sampler.h"

#include "console/break_flag.h"
#include "render/hits/plot_orbit.h"

namespace nebula {

void SampleSerially(const SamplingGrid& grid, const RenderParams& p, BitmapFile& file) {
  ForEachSamplePoint(grid, [&](float cr, float ci) {
    CheckBreak();
    const float OrbitClass = TraceOrbit(cr, ci, "T", p.Nmax, file, p.BitmapSize, p.ZoomFactor);
    if (OrbitClass == p.OrbitMode) {
      TraceOrbit(cr, ci, "P", p.Nmax, file, p.BitmapSize, p.ZoomFactor);
    }
  });
}

}  // namespace nebula
