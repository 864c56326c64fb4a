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
// The fast forms of the pixel mapping, each with why it gives PixelFor's
// pixel, and the test that proves it:
// - QuickPixelFor and QuickPixels4 map in double: every operation rounds
//   once at most, so the double and the extended values lie within 2^-50 of
//   the terms; where both ends of that interval round to one integer, so
//   does the extended value. Else PixelFor.
//   PixelLanes.QuickPixelMappingMatchesTheExtendedOne, in both kernel builds.
// - PairKeys maps eight states at a time in single precision, with an
//   interval of 2^-21 of the terms about each sum that holds its four
//   roundings and the extended value (pixel_lanes.cpp); the others are
//   unsure, and go through PixelFor.
//   PixelLanes.PairKeysMatchTheExtendedMapping, in both kernel builds.
#pragma once
