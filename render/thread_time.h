// The processor time of the calling thread: how long its own work took,
// whatever else the machine runs meanwhile.
#pragma once

namespace nebula {

double ThreadSeconds();

}  // namespace nebula
