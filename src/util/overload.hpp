#pragma once
// One callable out of several lambdas, for std::visit over a variant.

namespace qov {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out: clang before 17 does not deduce an aggregate's arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace qov
