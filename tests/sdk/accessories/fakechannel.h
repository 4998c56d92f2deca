// A register channel for the command-set tests: it records every write and read, answers reads from a
// register map, and fails the reads of chosen registers or the write at a chosen position.
#pragma once

#include "accessories/registerchannel.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace zecam::test {

using RegWrites = std::vector<std::pair<uint16_t, uint16_t>>;

class FakeChannel : public RegisterChannel {
public:
    HRESULT write(uint16_t reg, uint16_t value) override {
        const bool fail = static_cast<int>(writes.size()) == failWriteAt;
        writes.push_back({reg, value});
        return fail ? ZECAM_E_GEN_FAILURE : ZECAM_S_OK;
    }
    HRESULT read(uint16_t reg, uint16_t* value) override {
        reads.push_back(reg);
        if (failReads.count(reg)) return ZECAM_E_FAIL;
        *value = values[reg];
        return ZECAM_S_OK;
    }

    std::map<uint16_t, uint16_t> values;
    std::set<uint16_t> failReads;
    int failWriteAt = -1; // index of the write that fails
    RegWrites writes;
    std::vector<uint16_t> reads;
};

} // namespace zecam::test
