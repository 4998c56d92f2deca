#include "cfits.h"

CFits& CFits::io() {
    static CFits instance;
    return instance;
}

bool CFits::write(const char*, int, int, void*, int, int) {
    return false;
}

void* CFits::read(const char*, int*, int*, int*, int*) {
    return nullptr;
}
