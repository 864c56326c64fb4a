// Memory for the large blocks a render takes and frees on every thread: the
// kept states of a batch, tallies and their room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebula {

// What the heaps do with the blocks a render frees, set before each one; does
// nothing where the allocator has no such settings.
//
// Kept for reuse, up to a few dozen MiB each, instead of being handed back
// to the system. Given back, each would be faulted in afresh a page at a
// time, with all threads waiting in turn on the address space's lock.
void KeepFreedBlocks();
// Handed back from `least` bytes up, for images that take most of a
// render's memory: their chunks' counts, taken on every tracing thread and
// freed on the committing one, would otherwise leave each thread's heap as
// large as the most that thread ever held, many times what is live at once.
// Blocks below `least`, such as those a thread takes for every batch, stay.
void HandBackFreedBlocks(std::size_t least);

// Zeroed memory straight from the system, in huge pages where it offers
// them: a thread that first writes to it then takes one fault per 2 MiB
// instead of one per 4 KiB.
class ZeroedPages {
 public:
  explicit ZeroedPages(std::size_t bytes);
  ~ZeroedPages();
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  std::uint8_t* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;
};

// Maps in the pages under [bytes, bytes + count) for writing, their
// contents unchanged. Memory that is first read is mapped to the shared
// zero page, and the first write then replaces that mapping, which every
// core running one of the render's threads must be told of: so the thread
// that will write it maps it first. No other thread may write the range
// meanwhile.
void MapForWrites(std::uint8_t* bytes, std::size_t count);

}  // namespace nebula
