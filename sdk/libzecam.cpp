// libzecam.so is zecam_core linked whole; its exports are defined in sdk/api/.
// This unit only gives the shared library target a source of its own.
#include <zecam.h>
