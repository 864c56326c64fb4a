// The hits room: what traced orbits leave for the image. The pixel under an
// orbit point, exact and fast; the reference TraceOrbit, which plots into the
// file at once; the hits of traced orbits recorded in order, folded into pair
// counts or tallied per pair; and their application to the pixel area
// in memory. It builds on orbit/ and includes nothing from parallel/.
//
//   pixel_mapping.*  PixelFor and QuickPixelFor, IsWritable, MirrorColumn
//   pixel_lanes.*    the pixels and pair keys of four states at once (kernels)
//   plot_orbit.*     TraceOrbit, the one-point-at-a-time reference
//   hit_maker.h      orbit states into hits or pair keys
//   record_orbits.*  the hits of a batch's orbits, in order, cycles as repeats
//   tally_orbits.*   the same hits counted into a pair tally
//   hit_record.*     hits, repeats, the centre pair, the pixel area, ApplyHits
//   hit_folder.*     a chunk's hits folded into pair counts
//   pair_tally.*     saturated counts per pixel pair, shared or a thread's own
//   hit_places.h     the place codes of the pixel mapping's run-time errors
//
// QuickPixelFor and the pixel lanes map in double where an error bound proves
// that rounding to an integer gives PixelFor's pixel, else they call PixelFor:
// PixelLanes.QuickPixelMappingMatchesTheExtendedOne, in both kernel builds.
#pragma once
