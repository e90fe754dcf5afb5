// Inside the DOS layer: how a failed host call becomes what DOS would say.
//
// Most errors come back as a DOS code; a device failure goes to DOS's
// critical-error handler, which ends the run with a run-time error. A service
// that meets a host error calls raise_if_critical, then dos_code (or a
// mapping of its own for the errors its call gives a meaning of their own).
#pragma once

#include <cstdint>

#include "dosfile/dos.h"

namespace vf::dos::detail {

// The DOS code of a host error (ENOENT gives FileNotFound; the caller turns
// it into PathNotFound for a component before the last); CriticalFailure for
// one that DOS reports as critical. Pure.
Code dos_code(int error);

// Whether DOS reports the host error through its critical-error handler.
bool is_critical(int error);

// The run-time error number of a host error DOS reports as critical.
uint16_t critical_error_number(int error);

// Keeps `error` for dos::last_host_error and, when it is critical, raises
// its run-time error (critical_error_number) at the current step.
void raise_if_critical(int error);

}  // namespace vf::dos::detail
