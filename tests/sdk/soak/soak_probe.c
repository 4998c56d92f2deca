/* A plain C caller of libzecam for the soak run under the launcher:
 *     zecam-sim --camera RVA01 -- soak_probe FRAMES WARMUP MARGIN_MB [WIDTH HEIGHT]
 * Opens the first camera, sets a region of interest of WIDTH x HEIGHT when given (smaller frames cross
 * the process boundary faster, so more of them fit in the run), pulls FRAMES RGB24 frames and compares
 * the resident memory of this process and of the simulator (its parent, the launcher) after WARMUP
 * frames with their resident memory at the end. Exit code 0 when every frame came in order and neither
 * grew by more than MARGIN_MB. A frame that does not come is reported with the wait's status alone. */
#include <zecam.h>

#include "../support/waitscale.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Resident memory of a process in KiB (VmRSS), or -1. */
static long ResidentKib(pid_t pid) {
    char path[64], line[256];
    long kib = -1;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    fclose(f);
    return kib;
}

/* The process name of pid (its comm), empty when unreadable. */
static void ProcessName(pid_t pid, char* name, size_t size) {
    char path[64];
    name[0] = '\0';
    snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return;
    if (fgets(name, (int)size, f)) name[strcspn(name, "\n")] = '\0';
    fclose(f);
}

/* The wait for a later frame in ms: 5 s, stretched by the wait scale (the sanitizer's and the host's
 * slowness when the wait starts). It bounds only a frame that never comes. */
static unsigned FrameMs(void) {
    return 5000u * zecam_wait_scale();
}

/* The wait for the first frame in ms: ZECAM_FIRST_FRAME_MS when set (the sanitized test runs set it:
 * opening and starting take several times longer there) stretched by the host's slowness, else that of
 * every later frame. */
static unsigned FirstFrameMs(void) {
    return zecam_first_frame_ms(FrameMs());
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: soak_probe FRAMES WARMUP MARGIN_MB [WIDTH HEIGHT]\n");
        return 2;
    }
    const int frames = atoi(argv[1]), warmup = atoi(argv[2]);
    const long marginKib = atol(argv[3]) * 1024;
    const pid_t simulator = getppid();
    char name[64];
    ProcessName(simulator, name, sizeof name);
    if (strcmp(name, "zecam-sim") != 0) {
        fprintf(stderr, "soak_probe: the parent is \"%s\", not the simulator\n", name);
        return 1;
    }

    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(NULL);
    if (n == 0 || n > 16) {
        fprintf(stderr, "soak_probe: %u cameras\n", n);
        return 1;
    }
    Zecam_EnumV2(list);
    HZecam h = Zecam_Open(list[0].id);
    if (!h) {
        fprintf(stderr, "soak_probe: open failed\n");
        return 1;
    }
    unsigned width = list[0].model->res[0].width, height = list[0].model->res[0].height;
    HRESULT hr = 0;
    if (argc >= 6) {
        width = (unsigned)atoi(argv[4]);
        height = (unsigned)atoi(argv[5]);
        hr = Zecam_put_Roi(h, 0, 0, width, height);
    }
    unsigned char* rgb = malloc((size_t)width * height * 3);
    if (hr >= 0) hr = Zecam_StartPullModeWithCallback(h, NULL, NULL);
    int ok = rgb && hr >= 0;
    if (!ok) fprintf(stderr, "soak_probe: start: hr = 0x%08x\n", (unsigned)hr);
    long ownStart = -1, simStart = -1;
    unsigned last = 0;
    for (int i = 0; ok && i < frames; ++i) {
        OrbcamFrameInfoV4 info;
        hr = Zecam_WaitImageV4(h, i ? FrameMs() : FirstFrameMs(), rgb, 0, 24, 0, &info);
        if (hr < 0) {
            /* No frame came: info holds nothing. */
            fprintf(stderr, "soak_probe: frame %d: hr = 0x%08x, no frame\n", i, (unsigned)hr);
            ok = 0;
            break;
        }
        if (info.width != width || info.height != height || (i && info.seq <= last)) {
            fprintf(stderr, "soak_probe: frame %d: hr = 0x%08x, %ux%u, seq %u\n", i, (unsigned)hr, info.width,
                    info.height, info.seq);
            ok = 0;
            break;
        }
        last = info.seq;
        if (i + 1 == warmup) {
            ownStart = ResidentKib(getpid());
            simStart = ResidentKib(simulator);
        }
    }
    const long ownEnd = ResidentKib(getpid()), simEnd = ResidentKib(simulator);
    Zecam_Stop(h);
    Zecam_Close(h);
    free(rgb);
    if (!ok) return 1;
    printf("soak_probe: %d frames of %ux%u; resident KiB after %d frames / at the end: probe %ld / %ld, "
           "simulator %ld / %ld\n",
           frames, width, height, warmup, ownStart, ownEnd, simStart, simEnd);
    if (ownStart < 0 || simStart < 0 || ownEnd < 0 || simEnd < 0) {
        fprintf(stderr, "soak_probe: resident memory not readable\n");
        return 1;
    }
    if (ownEnd - ownStart > marginKib || simEnd - simStart > marginKib) {
        fprintf(stderr, "soak_probe: resident memory grew by more than %ld KiB\n", marginKib);
        return 1;
    }
    return 0;
}
