#include "media/fuzz/probe_check.hpp"

#include <string>

#include "media/m4a_probe.hpp"

namespace qov::testing {

std::string check_m4a_probe(std::string_view input) {
  // The sanitizers of the fuzz build catch reads outside the buffer; here: the same answer twice,
  // and the same answer from an exact-size copy of the bytes. (A duration under a millisecond is 0;
  // the player treats that as unknown.)
  auto first = m4a_duration_ms(input);
  if (first != m4a_duration_ms(input)) return "two probes of the same bytes differ";
  std::string copy(input);  // a buffer without slack after its end
  if (m4a_duration_ms(copy) != first) return "the probe depends on memory after the buffer";
  return {};
}

}  // namespace qov::testing
