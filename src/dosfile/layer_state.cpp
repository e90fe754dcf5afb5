/*
 * Defines the layer's one state object and records failed services' extended codes in it.
 */
#include "dosfile/layer_state.h"

#include <utility>

namespace vf::dos::detail {

LayerState g_layer_state;

Outcome failed(Outcome outcome) {
  // Read before outcome is moved from.
  const auto extended = static_cast<uint16_t>(outcome.code);
  return failed(std::move(outcome), extended);
}

Outcome failed(Outcome outcome, uint16_t extended) {
  state().extended = extended;
  return outcome;
}

}  // namespace vf::dos::detail
