#include "buildconst.h"

// The organisation the build is made for, from the build setting LUMORA_ORG_NAME. It makes a variant
// ("Harlo" gives the OEM capture panel) and names the settings store. Alone in its source, compiled into
// an object library of its own per name, so that one build can link a program of another variant.
const char* get__APP_ORG_NAME() {
    return LUMORA_ORG_NAME;
}
