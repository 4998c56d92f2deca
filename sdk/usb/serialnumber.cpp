/*
 * Decides whether a 32-byte field holds a serial number and how long it is. One pass finds the
 * length and refuses unprintable bytes; that length then selects the short or the long form, each
 * with its own checks on a terminated copy.
 */
#include "usb/serialnumber.h"

#include "api/core/log.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zecam {

namespace {
constexpr unsigned kSerialField = 32;
} // namespace

int ValidateSn(const char s[32]) {
    const char* tag = "ValidateSn";
    // Stays 31 when no zero is found in the first 31 bytes; the last byte of the field is not
    // examined.
    int len = 31;
    for (int i = 0; i < 31; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) {
            len = i;
            break;
        }
        if (!std::isgraph(c)) {
            ZLOG_E("%s: bad char, %hhu", tag, c);
            return 0;
        }
    }
    // sscanf needs a terminated text; the field need not hold one.
    char text[kSerialField + 1];
    std::memcpy(text, s, kSerialField);
    text[len] = '\0';
    if (len < 31) {
        if (len < 9 || len > 30) {
            ZLOG_E("%s: bad snlen = %d", tag, len);
            return 0;
        }
        unsigned a, b, c;
        // The first two characters are skipped, and all three numbers must convert; their values
        // are not limited in the short form.
        if (std::sscanf(text + 2, "%2u%02u%02u", &a, &b, &c) != 3) {
            ZLOG_E("%s: bad sscanf", tag);
            return 0;
        }
        return len;
    }
    unsigned year, month, day, hour, minute, second;
    if (std::sscanf(text + 2, "%2u%02u%02u%02u%02u%02u", &year, &month, &day, &hour, &minute, &second) != 6) {
        ZLOG_E("%s: bad sscanf", tag);
        return 0;
    }
    if (year < 11 || year > 99 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59) {
        ZLOG_E("%s: bad date/time, %u, %u, %u, %u, %u, %u", tag, year, month, day, hour, minute, second);
        return 0;
    }
    // Two letters and twelve date digits fill positions 0 to 13, which leaves 17 characters, 14 to
    // 30.
    for (int i = 14; i <= 30; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
            ZLOG_E("%s: bad tail char", tag);
            return 0;
        }
    }
    if (!(text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z')) {
        ZLOG_E("%s: bad first two char", tag);
        return 0;
    }
    return 31;
}

} // namespace zecam
