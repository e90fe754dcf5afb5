// Inside the DOS layer: how a failed host call becomes what DOS would say.
//
// Most errors come back as a DOS code; a device failure goes to DOS's
// critical-error handler, which ends the run with a run-time error. A service
// that meets a host error returns host_failure (or, for the errors its call
// gives a meaning of their own, its own code with the error behind it): the
// errno goes with the code it becomes, and with the run-time error.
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

// When `error` is critical, raises its run-time error (critical_error_number)
// at the current step, the error going with it.
void raise_if_critical(int error);

// A failed host call's outcome: raise_if_critical, then its DOS code
// (dos_code, or `code` where the caller maps it) with the error behind it.
Outcome host_failure(int error);
Outcome host_failure(int error, Code code);

}  // namespace vf::dos::detail
