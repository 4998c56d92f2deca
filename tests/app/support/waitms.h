// The application tests' deadlines for Qt's waits (QTest::qWaitFor, QTRY_*_WITH_TIMEOUT, QSignalSpy::wait,
// QProcess's waits): a bound in milliseconds that only a condition that never comes reaches, stretched by
// the host's slowness as testsupport::WaitScale() measures it. No test measures a speed with it.
#pragma once

#include "tests/sdk/support/waitfor.h"

#include <climits>

namespace testsupport {

// ms milliseconds times WaitScale(), kept within an int as Qt's waits take it.
inline int waitMs(int ms) {
    const long long scaled = static_cast<long long>(ms) * WaitScale();
    return scaled < INT_MAX ? static_cast<int>(scaled) : INT_MAX;
}

} // namespace testsupport
