// The standard streams at start. A descriptor 0, 1 or 2 that the program was
// started without would be taken by the first file or pipe the program opens
// (the signal wake-up pipe, the image file), which would then be read as the
// keyboard or written as the screen. Each closed one is filled with a
// stand-in that reads as an input that has ended (so a closed standard input
// ends the dialogue at its first prompt, as an ended one does). A closed
// standard output is remembered: writing to it fails as a write to a closed
// descriptor does, rather than vanishing into the stand-in.
#pragma once

namespace nebula {

struct StandardStreams {
  bool outputClosed = false;
};

// Call first thing at start, before anything opens a descriptor.
StandardStreams GuardStandardStreams();

}  // namespace nebula
