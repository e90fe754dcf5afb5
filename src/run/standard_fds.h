// Standard input, output and error before the run opens anything.
#pragma once

namespace vf {

struct StandardDescriptors {
  bool output_was_closed = false;  // the report has nowhere to go
  int failed_fd = -1;              // a closed one that /dev/null could not stand in for
  int error = 0;                   // why not (errno)
};

// Every one of descriptors 0, 1 and 2 that is closed is opened on /dev/null,
// lowest first, so that no file the run opens later can take its number:
// a message opened as descriptor 1 would receive the report. Stops at the
// first that cannot be opened (failed_fd), having opened nothing else.
StandardDescriptors open_standard_descriptors();

// "standard input", "standard output" or "standard error".
const char* standard_name(int fd);

}  // namespace vf
