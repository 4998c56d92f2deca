/* A plain C caller of libzecam that switches raw output through the option interface while it streams,
 * run under the launcher (the camera's frames come from another process):
 *     zecam-sim --camera RVA01 -- raw_probe
 * Processed frames first; raw output may not be switched on while streaming, so the caller stops,
 * switches it on and starts again; raw frames carry the camera's frame counter in their first bytes;
 * the two raw forms are switched while streaming; then back to processed output. Exit code 0 when every
 * step answers as documented and every frame has the form in force. */
#include <zecam.h>

#include "../../support/waitscale.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define OPTION_RAW 4u
#define STATE_REFUSED ((HRESULT)0x8000FFFF)

static HZecam h;
static unsigned width, height;
static unsigned char* frame;

static int fail(const char* what, HRESULT hr) {
    fprintf(stderr, "raw_probe: %s: 0x%08x\n", what, (unsigned)hr);
    return 0;
}

/* Pulls count frames and checks their form: raw frames hold the sequence number in their first four
 * bytes (the simulated camera's counter); processed RGB frames do not. */
static int pull(int count, int raw) {
    int counters = 0;
    for (int i = 0; i < count; ++i) {
        OrbcamFrameInfoV4 info;
        memset(frame, 0xA5, (size_t)width * height * 3);
        /* 30 s bounds only a frame that never comes, stretched by the wait scale. */
        const HRESULT hr =
            Zecam_WaitImageV4(h, 30000u * zecam_wait_scale(), frame, 0, raw ? 8 : 24, 0, &info);
        if (hr < 0) return fail("pull", hr);
        if (info.width != width || info.height != height) return fail("geometry", (HRESULT)info.width);
        unsigned counter;
        memcpy(&counter, frame, 4);
        counters += counter == info.seq;
        /* A raw frame fills width x height bytes only. */
        if (raw && frame[(size_t)width * height] != 0xA5) return fail("raw frame too long", 0);
    }
    if (raw && counters != count) return fail("raw frame without its counter", counters);
    if (!raw && counters == count) return fail("processed frames look raw", counters);
    printf("%d %s frames\n", count, raw ? "raw" : "processed");
    return 1;
}

static int expectRaw(int form) {
    int v = 99;
    const HRESULT hr = Zecam_get_Option(h, OPTION_RAW, &v);
    if (hr != 0 || v != form) return fail("raw form read back", v);
    return 1;
}

int main(void) {
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(NULL);
    if (n == 0 || n > 16) {
        fail("cameras", (HRESULT)n);
        return 1;
    }
    Zecam_EnumV2(list);
    h = Zecam_Open(list[0].id);
    if (!h) {
        fail("open", 0);
        return 1;
    }
    width = list[0].model->res[0].width;
    height = list[0].model->res[0].height;
    frame = malloc((size_t)width * height * 3 + 1);
    int ok = frame != NULL;

    HRESULT hr = Zecam_StartPullModeWithCallback(h, NULL, NULL);
    ok = ok && (hr == 0 || fail("start", hr)) && expectRaw(0) && pull(3, 0);
    /* Switching between processed and raw output is refused while streaming and changes nothing. */
    hr = Zecam_put_Option(h, OPTION_RAW, 1);
    ok = ok && (hr == STATE_REFUSED || fail("raw on while streaming", hr)) && expectRaw(0) && pull(2, 0);

    Zecam_Stop(h);
    hr = Zecam_put_Option(h, OPTION_RAW, 1);
    ok = ok && (hr == 0 || fail("raw on", hr)) && expectRaw(1);
    hr = Zecam_StartPullModeWithCallback(h, NULL, NULL);
    ok = ok && (hr == 0 || fail("start raw", hr)) && pull(3, 1);
    /* The two raw forms change while streaming. */
    hr = Zecam_put_Option(h, OPTION_RAW, -1);
    ok = ok && (hr == 0 || fail("second raw form", hr)) && expectRaw(-1) && pull(2, 1);
    hr = Zecam_put_Option(h, OPTION_RAW, 5);
    ok = ok && (hr == 0 || fail("first raw form", hr)) && expectRaw(1) && pull(2, 1);
    hr = Zecam_put_Option(h, OPTION_RAW, 0);
    ok = ok && (hr == STATE_REFUSED || fail("raw off while streaming", hr)) && expectRaw(1) && pull(1, 1);

    Zecam_Stop(h);
    hr = Zecam_put_Option(h, OPTION_RAW, 0);
    ok = ok && (hr == 0 || fail("raw off", hr)) && expectRaw(0);
    hr = Zecam_StartPullModeWithCallback(h, NULL, NULL);
    ok = ok && (hr == 0 || fail("start processed", hr)) && pull(3, 0);

    Zecam_Stop(h);
    Zecam_Close(h);
    free(frame);
    return ok ? 0 : 1;
}
