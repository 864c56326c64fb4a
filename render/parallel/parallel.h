// The parallel room: the sampling order run on every core as a pipeline.
// Chunks are handed out in sampling order, traced on every thread, and
// committed in order onto the pixel area, with a bounded number of chunks in
// flight; worker threads, the commit's slice helpers and the memory the
// render takes. It builds on hits/ and orbit/.
//
//   parallel_sampler.h     the room's entry: SampleInParallel and its options
//   sample_in_parallel.cpp the whole flow, one screen: stages set up and run
//   chunk_plan.*           the sampling order cut into chunks and batches
//   chunk_dealer.*         first stage: chunks handed out in order, bounded
//   chunk_tracer.*         middle stage, every core: lanes fed and run
//   chunk_plotter.*        a chunk's batches plotted as they come back; its replay
//   in_order_commit.*      last stage: chunks applied to the image in order
//   stretch_tallies.*      the stretches of the order and their tallies
//   image_in_memory.*      the pixel area, its commits and its file writes
//   sliced_commit.*        a commit shared by threads taking slices
//   progress_report.*      progress in sample points, for the status line
//   stage_waits.*          the one lock and every wait between stages
//   worker_crew.*          the worker threads; failures handed to the owner
//   worker_thread.*        a thread that starts away from its starter's core
//   thread_count.*         how many threads a render uses
//   large_memory.*         reused large blocks, zeroed huge pages mapped to write
#pragma once
