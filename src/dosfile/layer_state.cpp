#include "dosfile/layer_state.h"

namespace vf::dos::detail {

LayerState g_layer_state;

Code failed(Code code) {
  state().extended_error = static_cast<uint16_t>(code);
  return code;
}

}  // namespace vf::dos::detail

namespace vf::dos {

void note_host_error(int error) { detail::state().host_error = error; }

int last_host_error() { return detail::state().host_error; }

void clear_host_error() {
  detail::state().host_error = 0;
  detail::state().refused_link.clear();
}

const std::string& refused_link() { return detail::state().refused_link; }

}  // namespace vf::dos
