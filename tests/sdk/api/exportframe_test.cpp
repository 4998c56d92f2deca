/*
 * Checks that exceptions thrown inside the ExportCall wrappers come back as error codes or the
 * given fallback value, while normal results pass through unchanged.
 */
#include "api/exportframe.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace zecam;

namespace {

TEST(ExportFrame, NoExceptionLeaves) {
    EXPECT_EQ(ExportCall("t", [] { return ZECAM_S_FALSE; }), ZECAM_S_FALSE);
    // The return type is spelled out because a lambda that only throws would deduce void.
    EXPECT_EQ(ExportCall("t", []() -> HRESULT { throw std::bad_alloc(); }), ZECAM_E_OUTOFMEMORY);
    EXPECT_EQ(ExportCall("t", []() -> HRESULT { throw std::runtime_error("x"); }), ZECAM_E_FAIL);
    EXPECT_EQ(ExportCall("t", []() -> HRESULT { throw 42; }), ZECAM_E_FAIL);
    int dummy = 0;
    EXPECT_EQ(ExportCallValue<int*>("t", nullptr, [&]() -> int* { throw std::logic_error("y"); }), nullptr);
    EXPECT_EQ(ExportCallValue<int*>("t", nullptr, [&] { return &dummy; }), &dummy);
    bool ran = false;
    ExportCallVoid("t", [&] {
        ran = true;
        throw std::out_of_range("z");
    });
    EXPECT_TRUE(ran);
}

} // namespace
