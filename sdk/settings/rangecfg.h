// Feature range tables: the fixed minimum, maximum and default of features that do not depend on the
// camera model, answered by name.
#pragma once

#include <zecam.h>

namespace zecam {

class ISettingsDevice;

// 1 when name equals base, 2 base + "Min", 3 base + "Max", 4 base + "Def", else 0 (ASCII letters
// without regard to case). With digitsAllowed a form also matches when name ends first and what is
// left of the form is decimal digits only.
int rangeKey(const char* base, const char* name, bool digitsAllowed);

// The minimum, maximum or default of the named feature into *value: 0; 0x80070057 for a name no
// table, suffix or enumerated-value query knows; 0x80004001 for a default that does not exist.
HRESULT getRangeCfg(ISettingsDevice& device, const char* name, int* value);

} // namespace zecam
