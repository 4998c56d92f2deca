#pragma once
#include "ifquvsam.h"

// The extension-unit controller of a platform (OBSCMOSXUMAC on this one).
class OBSCMOSXU : public IfQuvsam {};
