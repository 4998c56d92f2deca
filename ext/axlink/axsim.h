/* The simulated XY stage inside libaxlink (sim/stage): a test tool. It answers on the serial port number
 * named by the environment variable AXLINK_SIM_PORT (e.g. AXLINK_SIM_PORT=3 ./run); without that variable the
 * library looks for a real stage. axsim_Control switches its faults and reads its counters. */
#pragma once

#include "axlink.h"

enum AxsimControl {
    AXSIM_RESTORE = 0,      /* every switch back to its default, counters zeroed */
    AXSIM_DETECT_FAIL = 1,  /* value != 0: no port is detected */
    AXSIM_OPEN_FAIL = 2,    /* value != 0: opening the port fails */
    AXSIM_REFUSE_SET = 3,   /* xy_Set of parameter value is refused (0: none) */
    AXSIM_FAIL_GET = 4,     /* xy_Get of parameter value fails (0: none) */
    AXSIM_STUCK = 5,        /* value != 0: motions never end */
    AXSIM_MOVE_POLLS = 6,   /* a move ends at the value-th status read of parameter 15 (default 3) */
    AXSIM_TICK_MS = 7,      /* the simulated stage's clock for reset and homing (default 50 ms) */
    AXSIM_DROP = 8,         /* the open stage is unplugged: event 0x8000 from the stage's thread */
    AXSIM_COUNT_OPEN = 20,  /* returns: successful opens */
    AXSIM_COUNT_CLOSE = 21, /* returns: closes */
    AXSIM_COUNT_SET = 22,   /* returns: xy_Set calls */
    AXSIM_POSITION = 23,    /* returns: the stage's own position of axis */
};

AXLINK_API int axsim_Control(int what, int axis, int value);
