// The camera contract: each simulated model, driven only through the public interface (zecam.h), opens,
// streams in pull and push mode, delivers its frames in order with the right geometry and the
// simulator's pattern and frame counter intact, lends frames without copying, snaps stills, stops,
// closes, reopens and survives being unplugged mid-stream. Runs under umockdev-wrapper; the simulated
// network camera runs on loopback beside the simulated USB bus. The cases are in the contract_*_test.cpp
// files of this folder; here they are run on every model of the fixture's tables.
#include "tests/sdk/contract/contract_fixture.h"

namespace zecam {
namespace contract {
namespace {

INSTANTIATE_TEST_SUITE_P(SimulatedModels, Contract, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

INSTANTIATE_TEST_SUITE_P(NetworkModels, Contract, ::testing::ValuesIn(kNetworkModels),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

INSTANTIATE_TEST_SUITE_P(CmosModels, Contract, ::testing::ValuesIn(kCmosModels),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

// The suite's reach: every camera model of the model table (a code with model constants; accessories
// have none) has a firmware of its own in the simulator and a row in the fixture's tables. Without the
// firmware the simulated bus would present a generic camera under the model's ids; without the row the suite
// would never open the model.
TEST(ContractReach, EveryCameraModelHasItsFirmwareAndARow) {
    auto in = [](const auto& rows, const char* code) {
        return std::any_of(std::begin(rows), std::end(rows),
                           [code](const ModelCase& c) { return std::strcmp(c.code, code) == 0; });
    };
    ASSERT_GT(kModelConstantCount, 0u);
    for (size_t i = 0; i < kModelConstantCount; ++i) {
        const char* code = kModelConstants[i].code;
        EXPECT_TRUE(sim::SonyFirmware::FactoryFor(code) || sim::CCmosFirmware::FactoryFor(code))
            << code << ": no simulated firmware";
        EXPECT_TRUE(in(kModels, code) || in(kCmosModels, code)) << code << ": no contract row";
    }
}

} // namespace
} // namespace contract
} // namespace zecam
