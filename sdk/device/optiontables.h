// What the device's tables say about option ids: the option table behind put_Option/get_Option and the
// names of put_Int/get_Int that stand for an option id. Read by the checks that the tables agree.
#pragma once

#include <vector>

namespace zecam {

struct OptionTableRow {
    unsigned id;
    bool put;      // a setting is carried out
    bool readOnly; // a setting answers 0x80004001
    bool get;      // a reading is carried out
};

// The named rows of the option table, plain ids then extended ids.
std::vector<OptionTableRow> OptionTableRows();

// The option ids that put_Int (PutIntOptionIds) or get_Int (GetIntOptionIds) hands a name to unchanged.
std::vector<unsigned> PutIntOptionIds();
std::vector<unsigned> GetIntOptionIds();

} // namespace zecam
