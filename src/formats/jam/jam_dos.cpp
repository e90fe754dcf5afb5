/*
 * Holds the one instantiation that jam_dos.h declares extern.
 */
#include "formats/jam/jam_dos.h"

template class vf::basefiles::DosBaseFiles<vf::jam::DosJamLayout>;
