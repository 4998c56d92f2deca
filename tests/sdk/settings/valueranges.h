// The values each stored option's setter accepts, at both ends, against what the SDK keeps: on a
// camera that offers the option (savedoptions.h's table), every value a setter accepts reads back as
// given, every value it cannot keep is refused with 0x80070057, and the values at both ends of what it
// keeps come back after close and reopen (the open restores what the setter takes, no narrower).
//
// The ends are found by bisection from the row's value (kept) toward the limits of the type the setter
// takes, one value of the row at a time. At each value tried, and at the end plus and minus 2^8 and
// 2^16 (a value stored in a byte or a short that keeps only its low bits would read back as another),
// the rule above is checked.
#pragma once

#include "tests/sdk/settings/savedoptions.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zecam {
namespace valueranges {

using savedoptions::Saved;

// The limits of one value a setter takes (its C type).
struct Domain {
    int64_t lo, hi;
};
constexpr Domain kInt{INT_MIN, INT_MAX};
constexpr Domain kU16{0, 65535};
constexpr Domain kU32{0, INT_MAX}; // the table's values are ints

// The type of every value of the rows whose setter does not take int.
inline Domain DomainOf(const std::string& row) {
    static const std::map<std::string, Domain> kTypes = {
        {"PreviewSize", kU32},  {"FrameRate", kU16},     {"AutoExposureTarget", kU16},
        {"ExposureTime", kU32}, {"ExposureAGain", kU16}, {"LevelLow and LevelHigh", kU16},
        {"Roi", kU32},          {"AeMaxTime", kU32},     {"BBR, BBG and BBB", kU16},
    };
    const auto t = kTypes.find(row);
    return t == kTypes.end() ? kInt : t->second;
}

// Rows whose setter takes values it does not keep as given, by a rule callers rely on: the value the
// getter then reads for a value put (got: what it did read; a rule that returns it accepts any).
struct Forced {
    const char* row;
    const char* why;
    std::function<std::vector<int>(HZecam, const std::vector<int>& put, const std::vector<int>& got)> reads;
};

inline std::vector<int> Truthy(const std::vector<int>& v) {
    return {v[0] != 0 ? 1 : 0};
}

inline const std::vector<Forced>& ForcedRows() {
    static const std::vector<Forced> rows = {
        {"LevelLow and LevelHigh", "a channel whose low is not below its high is the full range, 0 to 255",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) {
             std::vector<int> r = v;
             for (int i = 0; i < 4; ++i)
                 if (v[i] >= v[4 + i]) r[i] = 0, r[4 + i] = 255;
             return r;
         }},
        {"FrameRate", "a speed above the camera's maximum is lowered to it",
         [](HZecam h, const std::vector<int>& v, const std::vector<int>&) {
             const int max = Zecam_get_MaxSpeed(h);
             return std::vector<int>{v[0] > max ? max : v[0]};
         }},
        {"AeMaxTime", "0 stands for the default maximum, 350000 us",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) {
             return std::vector<int>{v[0] == 0 ? 350000 : v[0]};
         }},
        {"Roi", "the camera aligns the region to its steps",
         [](HZecam, const std::vector<int>&, const std::vector<int>& got) { return got; }},
        // On/off options: any value other than 0 is on.
        {"PixelFormat", "on/off (the deep samples' format)",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"Negative", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"MonochromeEnable", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"MirrorDirection, vertical", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"MirrorDirection, horizontal", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"Skip", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"Taillight", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"LowPower", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        {"GlobalResetMode", "on/off",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) { return Truthy(v); }},
        // -1 stands for the camera's default.
        {"CDS", "-1 is the default",
         [](HZecam, const std::vector<int>& v, const std::vector<int>& got) { return v[0] == -1 ? got : v; }},
        {"HdrThreshold", "-1 is the default",
         [](HZecam, const std::vector<int>& v, const std::vector<int>& got) { return v[0] == -1 ? got : v; }},
        {"Raw", "on/off, a negative value its second form",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) {
             return std::vector<int>{v[0] < 0 ? -1 : v[0] != 0 ? 1 : 0};
         }},
        {"Binning", "factor 1 is binning off, whatever the method bits beside it",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) {
             return std::vector<int>{(v[0] & 0xF) == 1 ? 1 : v[0]};
         }},
        {"UsmStrength, UsmRadius and UsmThreshold", "a radius of 0 stands for the default radius, 2",
         [](HZecam, const std::vector<int>& v, const std::vector<int>&) {
             const unsigned u = unsigned(v[0]);
             return std::vector<int>{int(((u >> 16) & 0xFF) == 0 ? u | 2u << 16 : u)};
         }},
    };
    return rows;
}

// Ends that come back after reopen as another value by design: the value then read. (row, value index,
// upper end)
struct RestoredAs {
    const char* row;
    size_t index;
    bool upper;
    std::vector<int> after;
    const char* why;
};
inline const std::vector<RestoredAs>& RestoredAsRows() {
    static const std::vector<RestoredAs> rows = {
        {"AutoExposureEnable",
         0,
         true,
         {0},
         "mode 2 (once) is a run that ends with the automatic exposure off; it is stored as off"},
    };
    return rows;
}

inline std::string Text(const std::vector<int>& v) {
    std::ostringstream out;
    for (size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << v[i];
    return out.str();
}

// The rows skipped, each with the reason.
inline const std::set<std::string>& NotValues() {
    static const std::set<std::string> rows = {
        "pgt", // a preset table: its setter saves a preset, it sets no value
    };
    return rows;
}

class Checker {
public:
    Checker(HZecam h, const Saved& row) : m_h(h), m_row(row) {
        for (const Forced& f : ForcedRows())
            if (row.name == std::string(f.row)) m_forced = &f;
    }
    // Sets v: true when it is kept (read back as given, or as the row's documented rule reads it). A
    // value refused must be refused as invalid.
    bool kept(const std::vector<int>& v) {
        const HRESULT hr = m_row.put(m_h, v);
        if (hr < 0) {
            // A mode the camera does not have is not implemented there; any other value is invalid.
            const bool notHere = hr == ZECAM_E_NOTIMPL && m_row.name == std::string("RGB");
            if (!notHere) {
                EXPECT_EQ(hr, ZECAM_E_INVALIDARG)
                    << m_row.name << " = " << Text(v) << " refused, but not as invalid";
            }
            return false;
        }
        std::vector<int> got;
        EXPECT_GE(m_row.get(m_h, got), 0);
        const std::vector<int> expected = m_forced ? m_forced->reads(m_h, v, got) : v;
        EXPECT_EQ(got, expected) << m_row.name << " = " << Text(v) << " accepted (0x" << std::hex << hr
                                 << std::dec << ") but reads " << Text(got);
        return got == v;
    }

private:
    HZecam m_h;
    const Saved& m_row;
    const Forced* m_forced = nullptr;
};

// The kept values of one value of a row, found from base toward the domain's limit; checks every value
// tried and the neighbours 2^8 and 2^16 away from the end.
inline int64_t Bisect(HZecam h, const Saved& row, const std::vector<int>& base, size_t index, bool up) {
    Checker check(h, row);
    const Domain d = DomainOf(row.name);
    std::vector<int> v = base;
    int64_t in = base[index], out = up ? d.hi : d.lo;
    v[index] = int(out);
    if (check.kept(v)) {
        in = out;
    } else {
        while ((up ? out - in : in - out) > 1) {
            const int64_t mid = in + (out - in) / 2;
            v[index] = int(mid);
            if (check.kept(v))
                in = mid;
            else
                out = mid;
        }
    }
    for (int64_t step : {int64_t(1) << 8, int64_t(1) << 16})
        for (int64_t x : {in + step, in - step})
            if (x >= d.lo && x <= d.hi) {
                v[index] = int(x);
                check.kept(v);
            }
    row.put(h, base);
    return in;
}

// Setters whose values are not stored, on a camera that offers each: every value tried at both ends
// (and 2^8 and 2^16 beyond them) is refused as invalid or read back as given. The ends are printed.
inline void EveryValueKeptOrRefused(HZecam h, const std::vector<Saved>& rows) {
    for (const Saved& s : rows) {
        SCOPED_TRACE(s.name);
        std::vector<int> now;
        ASSERT_GE(s.put(h, s.value), 0) << s.name << ": the camera does not take " << Text(s.value);
        ASSERT_GE(s.get(h, now), 0);
        ASSERT_EQ(now, s.value);
        for (size_t k = 0; k < s.value.size(); ++k)
            std::printf("%s[%zu]: %d .. %d\n", s.name, k, int(Bisect(h, s, s.value, k, false)),
                        int(Bisect(h, s, s.value, k, true)));
    }
}

using Opener = savedoptions::Opener;

// One end of one value of a row: the row's value with that value at the end.
struct End {
    const Saved* row;
    std::vector<int> value;
    size_t index;
    bool upper;
};

inline const RestoredAs* KnownRestoredAs(const End& e) {
    for (const RestoredAs& n : RestoredAsRows())
        if (e.row->name == std::string(n.row) && e.index == n.index && e.upper == n.upper) return &n;
    return nullptr;
}

// On the camera open gives: every row it offers probed (the camera opened once for the probes), then
// each end of each value set, the camera closed and opened again, and the end read back.
inline void EveryValueKeptAtBothEnds(const Opener& open, const std::string& dir) {
    const std::string file = dir + "/ranges.ini";
    std::remove(file.c_str());
    const std::vector<Saved> rows = savedoptions::EveryStoredOption();
    // Sets of ends set in one session: the k-th value's lower or upper end of every row. The region
    // moves the windows into itself, so each of its ends has a session of its own.
    std::vector<std::vector<End>> sets(2 * 8);
    HZecam h = open(";ini=" + file);
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    for (const Saved& s : rows) {
        if (NotValues().count(s.name)) continue;
        SCOPED_TRACE(s.name);
        std::vector<int> now;
        if (s.get(h, now) == ZECAM_E_NOTIMPL || s.put(h, s.value) < 0 || s.get(h, now) < 0) continue;
        if (now != s.value) continue; // the changed-value check of savedoptions reports it
        const bool region = s.name == std::string("Roi");
        for (size_t k = 0; k < s.value.size(); ++k) {
            std::vector<int> lo = s.value, hi = s.value;
            lo[k] = int(Bisect(h, s, s.value, k, false));
            hi[k] = int(Bisect(h, s, s.value, k, true));
            std::printf("%s[%zu]: %d .. %d\n", s.name, k, lo[k], hi[k]);
            if (region) {
                sets.push_back({{&s, lo, k, false}});
                sets.push_back({{&s, hi, k, true}});
            } else {
                sets[2 * k].push_back({&s, lo, k, false});
                sets[2 * k + 1].push_back({&s, hi, k, true});
            }
        }
    }
    Zecam_Close(h);

    for (const std::vector<End>& set : sets) {
        if (set.empty()) continue;
        h = open(";ini=" + file);
        ASSERT_NE(h, nullptr) << "the simulated camera did not open";
        std::vector<const End*> taken;
        for (const End& e : set) {
            SCOPED_TRACE(std::string(e.row->name) + " = " + Text(e.value));
            e.row->put(h, e.row->value);
            if (!Checker(h, *e.row).kept(e.value)) continue;
            taken.push_back(&e);
        }
        Zecam_Close(h);
        h = open(";ini=" + file);
        ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
        for (const End* e : taken) {
            std::vector<int> after;
            EXPECT_GE(e->row->get(h, after), 0);
            const RestoredAs* known = KnownRestoredAs(*e);
            EXPECT_EQ(after, known ? known->after : e->value)
                << e->row->name << ": the end " << Text(e->value)
                << " that its setter keeps did not come back"
                << " after reopen" << (known ? std::string(" as ") + known->why : std::string());
        }
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
        Zecam_Close(h);
        std::remove(file.c_str());
    }
}

} // namespace valueranges
} // namespace zecam
