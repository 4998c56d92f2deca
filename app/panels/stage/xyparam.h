#pragma once

#include "shell/core/threadhandoff.h"

#include <QMetaType>
#include <QtGlobal>

// The two axes of the stage: 0 is X, 1 is Y.
enum Axis { AXIS_X = 0, AXIS_Y = 1 };

// Bits of a g_xyParamTable entry.
enum XyParamFlag : quint8 {
    XYPARAM_READ = 0x01,  // the value is read from the stage
    XYPARAM_WRITE = 0x02, // the value can be written to the stage (with READ: the range is read too)
    XYPARAM_STATE = 0x04, // a state the stage reports (14, 15); no effect
};

// Stage parameter numbers that the driver gives a meaning to.
enum XyParamId {
    XYP_DIV = 1,
    XYP_LOWER = 3,
    XYP_UPPER = 4,
    XYP_ACCEL = 5,
    XYP_DECEL = 6,
    XYP_TRAVEL = 10,
    XYP_HOME = 11,
    XYP_STEP = 12, // the relative step: the application's own, kept in the settings
    XYP_POSITION = 13,
    XYP_HOMED = 14,
    XYP_MOTION = 15, // 1 moving, 0 stopped, 2 error
    XYP_COUNT = 16,  // parameters are 1..15; entry 0 belongs to none
};

// One parameter of one axis, as the driver caches it.
struct xyParam {
    quint8 flags = 0;
    qint32 min = 0;
    qint32 max = 10;
    qint32 aux = 0; // the third number of the range query; passed on, never interpreted
    qint32 value = 0;

    xyParam() = default;
    // A record is copied on the stage thread into a queued paramRead and read on the receiver's thread:
    // each copy acquires on the record it reads and releases on itself, so that the hand-off through
    // Qt's queue is seen by the thread sanitizer.
    xyParam(const xyParam& o) { *this = o; }
    xyParam& operator=(const xyParam& o) {
        handoffAcquire(&o);
        flags = o.flags;
        min = o.min;
        max = o.max;
        aux = o.aux;
        value = o.value;
        handoffRelease(this);
        return *this;
    }
};
Q_DECLARE_METATYPE(xyParam)

// Access of each parameter, indexed by parameter number.
extern const quint8 g_xyParamTable[XYP_COUNT];
