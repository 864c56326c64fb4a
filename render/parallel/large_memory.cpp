#include "render/parallel/large_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nebula {

void KeepFreedBlocks() {
#if defined(__GLIBC__)
  // Blocks below 32 MiB come from the heaps, which keep up to 256 MiB free
  // and grow 16 MiB at a time (each growth also takes the lock).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

void HandBackFreedBlocks(std::size_t least) {
#if defined(__GLIBC__)
  // The heaps' free tops go back too, beyond 1 MiB: growth room of their
  // own would keep a few MiB on every thread.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(least, 32 << 20)));
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  mallopt(M_TOP_PAD, 0);
#else
  (void)least;
#endif
}

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

ZeroedPages::ZeroedPages(std::size_t bytes) {
  if (bytes == 0) return;
  // One huge page more, so that the block can start on a huge page.
  mapped_ = bytes + kHugePage;
  mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapping_);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  data_ = reinterpret_cast<std::uint8_t*>(aligned);
#if defined(MADV_HUGEPAGE)
  madvise(data_, bytes, MADV_HUGEPAGE);  // only advice: small pages do as well
#endif
}

ZeroedPages::~ZeroedPages() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_);
}

void MapForWrites(std::uint8_t* bytes, std::size_t count) {
  // A write to each page that changes nothing, as an atomic or of zero: a
  // page's first touch that writes maps it for writing. The advice to map
  // the range would do the same but hold the process's memory map lock for
  // all of it, and starting a thread waits for that lock: while the first
  // threads mapped their tallies, the next ones started milliseconds late.
  constexpr std::size_t kPage = 4096;
  for (std::size_t at = 0; at < count;) {
    __atomic_fetch_or(bytes + at, std::uint8_t{0}, __ATOMIC_RELAXED);
    at += kPage - (reinterpret_cast<std::uintptr_t>(bytes + at) & (kPage - 1));
  }
}

}  // namespace nebula
