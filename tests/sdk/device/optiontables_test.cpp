// The option table and the names of put_Int/get_Int agree: every option that a camera serves is
// reachable by a name that stands for it, unless it is listed below with the way it is reached instead;
// and every name that stands for an option stands for one that the table serves in that direction.
#include "device/optiontables.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zecam {
namespace {

// Options that no name hands on unchanged, by design, and how a caller reaches them by name instead.
struct Unnamed {
    unsigned id;
    const char* instead;
};
const Unnamed kUnnamed[] = {
    {ZECAM_OPTION_Sharpen, "the packed value split into SharpenStrength, SharpenRadius, SharpenThreshold"},
    {ZECAM_OPTION_DynamicDefect, "the packed value split into DynamicDefectDead, DynamicDefectHot"},
    {ZECAM_OPTION_ChamberHT, "the packed pair split into ChamberTemperature, ChamberHumidity"},
    {ZECAM_OPTION_EnvironmentHT, "the packed pair split into EnvironmentTemperature, EnvironmentHumidity"},
    {ZECAM_OPTION_EepromSize, "EEPROMSize answers the size as its status"},
    {ZECAM_OPTION_AntiBloomingMax, "AntiBloomingMax reads the model record"},
    {ZECAM_OPTION_CDSMax, "CDSMax reads the model record"},
    {ZECAM_OPTION_TransferCount, "no name"},
    {ZECAM_OPTION_OpenErrorCodeHw, "no name"},
    {ZECAM_OPTION_VoltageBiasRange, "no name"},
    {ZECAM_OPTION_AccessoryAf, "no name"},
};

bool contains(const std::vector<unsigned>& ids, unsigned id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
const Unnamed* unnamed(unsigned id) {
    for (const Unnamed& u : kUnnamed)
        if (u.id == id) return &u;
    return nullptr;
}

TEST(OptionTables, EveryServedOptionHasANameOrIsListedAsUnnamed) {
    const std::vector<unsigned> put = PutIntOptionIds(), get = GetIntOptionIds();
    for (const OptionTableRow& row : OptionTableRows()) {
        const bool served = row.put || row.readOnly || row.get;
        const bool named = contains(put, row.id) || contains(get, row.id);
        if (!served) continue; // a library-wide option, reached with a null handle
        const Unnamed* u = unnamed(row.id);
        if (u)
            EXPECT_FALSE(named) << "option 0x" << std::hex << row.id << " has a name; drop it from kUnnamed";
        else
            EXPECT_TRUE(named)
                << "option 0x" << std::hex << row.id
                << " has no by-name row: add one, or list it in kUnnamed with the way it is reached";
    }
}

TEST(OptionTables, EveryNameStandsForAnOptionServedInItsDirection) {
    const std::vector<OptionTableRow> rows = OptionTableRows();
    auto find = [&](unsigned id) -> const OptionTableRow* {
        for (const OptionTableRow& row : rows)
            if (row.id == id) return &row;
        return nullptr;
    };
    for (const unsigned id : PutIntOptionIds()) {
        const OptionTableRow* row = find(id);
        EXPECT_TRUE(row && row->put) << "put_Int names option 0x" << std::hex << id
                                     << ", which has no setting";
    }
    for (const unsigned id : GetIntOptionIds()) {
        const OptionTableRow* row = find(id);
        EXPECT_TRUE(row && row->get) << "get_Int names option 0x" << std::hex << id
                                     << ", which has no reading";
    }
}

TEST(OptionTables, UnnamedListHoldsOnlyOptionsTheTableServes) {
    const std::vector<OptionTableRow> rows = OptionTableRows();
    for (const Unnamed& u : kUnnamed) {
        const bool served = std::any_of(rows.begin(), rows.end(), [&](const OptionTableRow& r) {
            return r.id == u.id && (r.put || r.readOnly || r.get);
        });
        EXPECT_TRUE(served) << "kUnnamed lists option 0x" << std::hex << u.id
                            << ", which the table does not serve";
    }
}

} // namespace
} // namespace zecam
