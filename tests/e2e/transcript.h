// The exact texts of the dialogue, as a redirected transcript shows them.
#pragma once

#include <string>
#include <string_view>

namespace e2e {

inline const std::string kMenu =
    "\n"
    "                 -= Nebulastrographicon - stepping method =-\n"
    "\n"
    "\n"
    "                 End of Program                            0\n"
    "                 Create a new Buddhabrot (outside orbits)  1\n"
    "                 Create a new Mandelcloud (inside orbits)  2\n"
    "\n"
    "                     Select an option: ";

inline const std::string kInputHeader =
    "\n                 Input variables, defaults in brackets:\n\n";

// The menu with `answer` echoed after its prompt.
inline std::string MenuAnswered(std::string_view answer) {
  return kMenu + std::string(answer) + "\n";
}

// The report of a run-time error, with its line ends. Like all console
// output it wraps at column 80.
inline std::string ErrorReport(std::string_view message, std::string_view place) {
  std::string line = std::string(message) +
                     " in line No line number in module QRV_T7K  at address " + std::string(place);
  if (line.size() > 80) line.insert(80, "\n");
  return "\n" + line + "\n";
}

}  // namespace e2e
