// The camera's serial number as it stores it (in its defect block, or in a HID field): a 32-byte field.
#pragma once

namespace zecam {

// The length of a valid serial number in the 32-byte field s, 0 when it is not one: a short form of 9..30
// graphic characters, zero-terminated, whose characters 2..7 read as three two-digit numbers; or a long
// form of 31 graphic characters: two capitals, a date and time (year 11..99, month, day, hour, minute,
// second, two digits each) and 17 digits or capitals. Refusals are logged under "ValidateSn".
int ValidateSn(const char s[32]);

} // namespace zecam
