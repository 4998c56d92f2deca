/* A plain C caller of libzecam: enumerates, opens the first camera, pulls a number of RGB24 frames in
 * pull mode and reports them. Run under the launcher to stream from a simulated camera:
 *     zecam-sim --camera RVA01 -- stream_probe [FRAMES] [raw]
 * With "raw" it pulls the raw frames instead (8-bit samples), for cameras whose frames carry no sequence
 * number: their order is then the simulator's frame counter in the first four bytes.
 * Exit code 0 when every frame came in order with the camera's geometry, the camera reports its size,
 * resolution index, final size and frame rate while streaming, and a snap at each still resolution of
 * the model (the preview when it has none) is pulled as a still of that resolution's size. */
#include <zecam.h>

#include "../../support/waitscale.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define OPTION_RAW 4u

/* The frame's number: the camera's sequence number, else the simulator's counter of a raw frame. */
static unsigned frame_number(const OrbcamFrameInfoV4* info, const unsigned char* data, int raw) {
    if ((info->flag & 1) || !raw) return info->seq;
    return (unsigned)data[0] | (unsigned)data[1] << 8 | (unsigned)data[2] << 16 | (unsigned)data[3] << 24;
}

/* The wait for a later frame in ms: 30 s, stretched by the wait scale (the sanitizer's and the host's
 * slowness when the wait starts). It bounds only a frame that never comes, so it has room for a loaded
 * machine streaming a 20-megapixel camera. */
static unsigned frame_ms(void) {
    return 30000u * zecam_wait_scale();
}

/* The wait for the first frame in ms: ZECAM_FIRST_FRAME_MS when set (the sanitized test runs set it:
 * opening and starting take several times longer there) stretched by the host's slowness, else three
 * times that of a later frame: the camera is opened and started first, and a busy machine takes seconds
 * to bring up a 20-megapixel simulated camera in another process. */
static unsigned first_frame_ms(void) {
    return zecam_first_frame_ms(3 * frame_ms());
}

/* A steady clock in ms, for the probe's own measure of the stream's pace. */
static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 10;
    const int raw = argc > 2 && strcmp(argv[2], "raw") == 0;
    const int bits = raw ? 8 : 24;
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(NULL);
    if (n == 0 || n > 16) {
        fprintf(stderr, "stream_probe: %u cameras\n", n);
        return 1;
    }
    Zecam_EnumV2(list);
    printf("camera: %s (%s)\n", list[0].displayname, list[0].id);
    HZecam h = Zecam_Open(list[0].id);
    if (!h) {
        fprintf(stderr, "stream_probe: open failed\n");
        return 1;
    }
    const unsigned width = list[0].model->res[0].width, height = list[0].model->res[0].height;
    unsigned char* rgb = malloc((size_t)width * height * 3);
    /* The largest resolution, whichever one the camera opens at. */
    HRESULT hr = Zecam_put_eSize(h, 0);
    if (hr >= 0 && raw) hr = Zecam_put_Option(h, OPTION_RAW, 1);
    if (hr >= 0) hr = Zecam_StartPullModeWithCallback(h, NULL, NULL);
    int ok = rgb && hr >= 0;
    unsigned last = 0;
    double first_at = 0, last_at = 0;
    for (int i = 0; ok && i < frames; ++i) {
        OrbcamFrameInfoV4 info;
        memset(&info, 0, sizeof info); /* a failed wait leaves it as it was */
        hr = Zecam_WaitImageV4(h, i ? frame_ms() : first_frame_ms(), rgb, 0, bits, 0, &info);
        const unsigned number = hr >= 0 ? frame_number(&info, rgb, raw) : 0;
        if (hr < 0 || info.width != width || info.height != height || (i && number <= last)) {
            fprintf(stderr, "stream_probe: frame %d: hr = 0x%08x, %ux%u, number %u\n", i, (unsigned)hr,
                    info.width, info.height, number);
            ok = 0;
            break;
        }
        printf("frame %d: %ux%u number %u ts %llu centre %u %u %u\n", i, info.width, info.height, number,
               (unsigned long long)info.ts, rgb[((size_t)height / 2 * width + width / 2) * 3],
               rgb[((size_t)height / 2 * width + width / 2) * 3 + 1],
               rgb[((size_t)height / 2 * width + width / 2) * 3 + 2]);
        last = number;
        last_at = now_ms();
        if (i == 0) first_at = last_at;
    }
    if (ok) {
        /* The sizes and the frame rate the camera reports while it streams. */
        int w = 0, hh = 0, fw = 0, fh = 0;
        unsigned index = 99, recent = 0, ms = 0, total = 0;
        const HRESULT r1 = Zecam_get_Size(h, &w, &hh), r2 = Zecam_get_eSize(h, &index),
                      r3 = Zecam_get_FinalSize(h, &fw, &fh),
                      r4 = Zecam_get_FrameRate(h, &recent, &ms, &total);
        printf("size %dx%d, index %u, final %dx%d, frame rate %u frames in %u ms, %u in all\n", w, hh, index,
               fw, fh, recent, ms, total);
        /* The camera counts the frames of its last measuring window (about 1.5 s): when the probe saw
         * them come at least twice as often as that window, the window must hold one; slower frames (a
         * sanitized run of a 20-megapixel model) can leave it empty. */
        const double pace = frames > 1 ? (last_at - first_at) / (frames - 1) : 0;
        const int recent_due = frames > 1 && ms > 0 && pace * 2 <= (double)ms;
        if (r1 < 0 || r2 < 0 || r3 < 0 || r4 < 0 || (unsigned)w != width || (unsigned)hh != height ||
            index != 0 || (unsigned)fw != width || (unsigned)fh != height || total < (unsigned)frames ||
            ms == 0 || (recent_due && recent == 0)) {
            fprintf(stderr, "stream_probe: sizes or frame rate wrong\n");
            ok = 0;
        }
    }
    if (ok) {
        /* One still at each still resolution; the one after the last is refused. */
        const OrbcamModelV2* model = list[0].model;
        const unsigned stills = model->still ? model->still : 1;
        for (unsigned r = 0; ok && r < stills; ++r) {
            const unsigned sw = model->res[r].width, sh = model->res[r].height;
            unsigned char* still = malloc((size_t)sw * sh * 3);
            OrbcamFrameInfoV4 info = {0};
            hr = still ? Zecam_Snap(h, r) : -1;
            /* Video frames are taken meanwhile: a full back queue holds the stream, and the still. A
             * still that switches the sensor's mode (the bridge models set the sensor up again) can take
             * several seconds on a busy machine: twice a frame's wait is allowed. */
            const int waits = (int)(frame_ms() * 2 / 20u);
            for (int wait = 0; hr >= 0; ++wait) {
                hr = Zecam_WaitImageV4(h, 20, still, 1, bits, 0, &info);
                if (hr != ZECAM_E_TIMEOUT || wait == waits) break;
                hr = 0;
                Zecam_PullImageV4(h, rgb, 0, bits, 0, NULL);
            }
            printf("still %u: hr = 0x%08x, %ux%u seq %u\n", r, (unsigned)hr, hr >= 0 ? info.width : 0,
                   hr >= 0 ? info.height : 0, hr >= 0 ? info.seq : 0);
            if (hr < 0 || info.width != sw || info.height != sh) {
                fprintf(stderr, "stream_probe: still %u wrong\n", r);
                ok = 0;
            }
            free(still);
        }
        if (ok && Zecam_Snap(h, stills) >= 0) {
            fprintf(stderr, "stream_probe: snap at resolution %u accepted\n", stills);
            ok = 0;
        }
    }
    Zecam_Stop(h);
    Zecam_Close(h);
    free(rgb);
    return ok ? 0 : 1;
}
