#include "obdfc.h"

bool ObDfc::dfcRender(void*) const {
    return false;
}

void ObDfc::dfc(void*) {}
