/*
 * Instantiates the file layer once, for the header's extern template.
 */
#include "formats/squish/squish_dos.h"

template class vf::basefiles::DosBaseFiles<vf::squish::DosSquishLayout>;
