// Converting the text of an answer into one item of the asked kind. Pure: no
// console, no state. A refusal says what ReadAnswer shows before asking again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nebula {

enum class Refusal {
  None,           // accepted
  RedoFromStart,  // not exactly one readable item: "Redo from start" only
  Overflow,       // readable, but the value does not fit: "Overflow" first
  TypeMismatch,   // readable, but the type mark does not fit: "Type mismatch" first
};

template <typename T>
struct Converted {
  T value{};
  Refusal refusal = Refusal::None;
  bool accepted() const { return refusal == Refusal::None; }
};

Converted<float> ConvertToReal(std::string_view answer);
Converted<std::int16_t> ConvertToInteger(std::string_view answer);
Converted<std::string> ConvertToText(std::string_view answer);

}  // namespace nebula
