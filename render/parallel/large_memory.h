// Memory for the large blocks a render takes and frees on every thread: the
// kept states of a batch, tallies and their room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebula {

// What the heaps do with the freed blocks of a render, set before each one.
enum class FreedBlocks {
  // Kept for reuse, up to a few dozen MiB each, instead of being handed back
  // to the system. Given back, each would be faulted in afresh a page at a
  // time, with all threads waiting in turn on the address space's lock.
  kKept,
  // Handed back, from 512 KiB up: for images that take most of a render's
  // memory, whose chunks' counts, taken on every thread and freed on the
  // committing one, would otherwise leave each thread's heap as large as
  // the most it ever held, many times the little live at once.
  kHandedBack,
};

// Does nothing where the allocator has no such settings.
void SetFreedBlocks(FreedBlocks freed);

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

}  // namespace nebula
