/*
 * Takes a raw frame from the controller into a FrontBuffer and, for stills, carries it on to a
 * finished image. FetchFrame repeats GrabFrame until a frame arrives, the grab fails, the run flag
 * drops or the stream counts as stalled; it then writes the frame size into the buffer's info and
 * calls ProcessFrame. ProcessFrame reads that size back, unpacks in place, corrects defects and
 * hands the samples to the 8-bit or 16-bit chain. The time helpers turn packed camera time into
 * nanoseconds and back into calendar fields for the log.
 */
#include "pipeline/framegrab.h"

#include "api/core/cframerate.h"
#include "api/core/log.h"
#include "api/core/streamstall.h"
#include "models/table/model.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"
#include "pipeline/unpack.h"
#include "pixel/framechain.h"
#include "pixel/gmcyconvert.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/yuvconvert.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace zecam {
namespace {

// A time the calendar conversion rejects is printed as its plain nanosecond count, so the log line
// still carries the value.
void UtcText(uint64_t ns, char* out, size_t size) {
    DateTimeNs t{};
    if (UtcFromNs(ns, t))
        std::snprintf(out, size, "%04hu%02hu%02huT%02hu:%02hu:%02hu.%03hu.%03hu.%03hu", t.year, t.month,
                      t.day, t.hour, t.minute, t.second, t.millisecond, t.microsecond, t.nanosecond);
    else
        std::snprintf(out, size, "%llu", static_cast<unsigned long long>(ns));
}

} // namespace

// The first six bytes are decimal digit pairs for year, month and day, followed by hour, minute
// and second as plain bytes. For 2024-03-01 the leap row gives 60 days before March and the day
// formula yields 19783, the days since 1970-01-01.
uint64_t PackedTimeToNs(const uint8_t p[15]) {
    int32_t year = 2000 + 10 * p[0] + p[1];
    const int32_t m = 10 * p[2] + p[3];
    const int32_t day = 10 * p[4] + p[5];
    int32_t index;
    // Out-of-range months are carried into the year instead of indexing past the table: month 13
    // becomes January of the next year, and month 0 becomes December of the year before. The leap
    // test below has to come after this, as it needs the corrected year.
    if (m >= 13) {
        year += (m - 1) / 12;
        index = (m - 1) % 12;
    } else if (m >= 1) {
        index = m - 1;
    } else {
        index = 11;
        year -= 1;
    }
    static constexpr int32_t kBefore[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                               {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
    const bool leap = (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
    const int32_t y = year - 1;
    // 719162 is the number of days from year 1 to the start of 1970; the final 1 is taken off
    // because day counts from one.
    const int32_t days = day + kBefore[leap][index] + 365 * y + y / 4 - y / 100 + y / 400 - 719162 - 1;
    const int64_t seconds = int64_t(days) * 86400 + int64_t(p[6]) * 3600 + int64_t(p[7]) * 60 + p[8];
    // The three sub-second parts are 16-bit values with the low byte first.
    const uint64_t ms = p[9] | (p[10] << 8), us = p[11] | (p[12] << 8), ns = p[13] | (p[14] << 8);
    return static_cast<uint64_t>(seconds) * 1000000000ull + ms * 1000000ull + us * 1000ull + ns;
}

// On failure out is left untouched, so the caller must check the result before using the fields.
bool UtcFromNs(uint64_t ns, DateTimeNs& out) {
    const int64_t v = static_cast<int64_t>(ns);
    const int64_t seconds = v / 1000000000;
    const int64_t rest = v % 1000000000;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return false;
    out.year = static_cast<uint16_t>(tm.tm_year + 1900);
    out.month = static_cast<uint16_t>(tm.tm_mon + 1);
    out.day = static_cast<uint16_t>(tm.tm_mday);
    out.hour = static_cast<uint16_t>(tm.tm_hour);
    out.minute = static_cast<uint16_t>(tm.tm_min);
    out.second = static_cast<uint16_t>(tm.tm_sec);
    // A remainder of 123456789 ns splits into 123 ms, 456 us and 789 ns.
    out.millisecond = static_cast<uint16_t>(rest / 1000000);
    out.microsecond = static_cast<uint16_t>((rest % 1000000) / 1000);
    out.nanosecond = static_cast<uint16_t>(rest % 1000);
    return true;
}

// Without a camera the binning byte defaults to 1 and both rectangles are zero, which leaves both
// ROI flags off.
void PrepareFrontBuffer(PlBase& b, FrontBuffer& fb) {
    const uint8_t bin = b.cam ? b.cam->m_digitalBin : 1;
    fb.stillPath = 0;
    fb.still = 0;
    fb.defectsCorrected = 0;
    fb.trailerBytes = 0;
    fb.data = fb.buffer;
    // The byte packs two values: 0x82 gives factor 2 and method bits 0x80, which stay in the high
    // half and are not shifted down.
    fb.binFactor = bin & 0x0F;
    fb.binMethod = bin & 0xF0;
    if (b.cam) {
        fb.roiRect = b.cam->m_roi;
        fb.readoutRect = b.cam->m_readout;
    } else {
        fb.roiRect = CamRect{};
        fb.readoutRect = CamRect{};
    }
    int fullW = 0, fullH = 0;
    b.BinnedFrameSize(fullW, fullH);
    const CamRect& r = fb.roiRect;
    // An all-zero rectangle stands for no ROI. A rectangle that covers the full binned frame is
    // not active either; it has to be smaller in at least one direction.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        fb.roiActive = 0;
    else
        fb.roiActive = (r.right - r.left < fullW || r.bottom - r.top < fullH) ? 1 : 0;
    const CamRect& o = fb.readoutRect;
    // The readout flag depends on roiActive computed just above, so the two tests must keep this
    // order.
    if (!fb.roiActive || (o.left == 0 && o.top == 0 && o.right == 0 && o.bottom == 0))
        fb.readoutRoi = 0;
    else
        fb.readoutRoi = (o.right - o.left < fullW || o.bottom - o.top < fullH) ? 1 : 0;
    fb.pixelFormat = b.pixelFormat;
    std::memset(&fb.info, 0, sizeof fb.info);
}

// The first matching flag decides the text, so a frame flagged for both UTC and exposure time logs
// its UTC fields and not its exposure. Fixed-point fields are scaled for printing: a longitude of
// 12500000 reads 12.500000.
void GrabLogLine(const FrameInfo& i, uint32_t count, char* out, size_t size) {
    const char* tag = "GrabFrame";
    const unsigned long long ts = i.ts;
    if (i.flag & kInfoUtc) {
        char start[48], end[48];
        UtcText(i.utcstart, start, sizeof start);
        UtcText(i.utcend, end, sizeof end);
        std::snprintf(
            out, size,
            "%s: %u, seq = %u, ts = %llu, utcstart = %s, utcend = %s, longitude = %.6f, latitude = %.6f, "
            "altitude = %.3f, satellite = %hu",
            tag, count, i.seq, ts, start, end, i.longitude / 1e6, i.latitude / 1e6, i.altitude / 1e3,
            i.satellite);
    } else if (i.flag & kInfoLumFv) {
        std::snprintf(out, size, "%s: %u, seq = %u, ts = %llu, fv = %llu, lum = %u", tag, count, i.seq, ts,
                      static_cast<unsigned long long>(i.fv), i.lum);
    } else if (i.flag & kInfoOb) {
        std::snprintf(out, size, "%s: %u, seq = %u, ts = %llu, hob = %hu, vob = %hu", tag, count, i.seq, ts,
                      i.hob, i.vob);
    } else if (i.flag & kInfoExpoTime) {
        // The gain is a 16-bit value; it is printed whole.
        std::snprintf(out, size, "%s: %u, seq = %u, ts = %llu, expotime = %u, expogain = %hu", tag, count,
                      i.seq, ts, i.expotime, i.expogain);
    } else if (i.flag & (kInfoSeq | kInfoTs)) {
        std::snprintf(out, size, "%s: %u, seq = %u, ts = %llu", tag, count, i.seq, ts);
    } else if (count % 100 == 0) {
        // A frame without information would flood the log, so just one in a hundred leaves a line
        // with its number.
        std::snprintf(out, size, "%s: %u", tag, count);
    } else if (size) {
        // The empty string is what tells GrabFrame to log nothing.
        out[0] = 0;
    }
}

int GrabFrame(PlBase& b, FrontBuffer& fb, uint32_t width, uint32_t height, const RunFlag* runFlag) {
    const int rc = b.GrabRaw(&fb, static_cast<int>(width), static_cast<int>(height), runFlag);
    if (rc > 0) {
        // The count advances for delivered frames only, so empty or failed grabs leave no gaps in
        // grabNumber.
        const uint32_t count = ++b.grabCount;
        fb.grabNumber = count;
        if (LogVerboseOn()) {
            // The line is formatted only when verbose logging is on, which spares the grab path
            // that work otherwise.
            char line[512];
            GrabLogLine(fb.info, count, line, sizeof line);
            if (line[0]) LogPrint("%s", line);
        }
    } else {
        ZLOG_V("%s: %d", "GrabFrame", rc);
    }
    return rc;
}

// Stall timing begins before the first grab, so a stream that never delivers a frame is also
// caught.
int FetchFrame(PlBase& b, StillFrame& request, const RunFlag* runFlag, uint32_t resolution) {
    if (!request.front) return ZECAM_E_POINTER;
    int w = 0, h = 0;
    b.ResolutionSize(resolution, w, h);
    FrontBuffer& fb = *request.front;
    StreamStall stall;
    stall.restart(MonotonicMs());
    for (;;) {
        const uint32_t start = MonotonicMs();
        const int rc = GrabFrame(b, fb, static_cast<uint32_t>(w), static_cast<uint32_t>(h), runFlag);
        if (rc < 0) return rc;
        if (rc > 0) break;
        // A null run flag means a single attempt: with nothing to signal a stop, an empty grab
        // returns 0 at once instead of looping.
        if (!runFlag || runFlag->load(std::memory_order_acquire) == 0) return 0;
        // The period is recomputed on each pass from the exposure values in b, so the stall margin
        // follows a change of exposure while waiting.
        const uint32_t period = StreamStall::FramePeriodMs(b.lastExpoTime, b.aeMaxTime);
        const uint32_t now = MonotonicMs();
        stall.lookedFrom(start, now, period);
        if (stall.due(now, period)) {
            ZLOG_E("%s: no frame, delta = %u, period = %u", "FetchFrame", stall.since(now), period);
            return kFetchStalled;
        }
    }
    // ProcessFrame takes its dimensions from these fields, so they must be set before the call.
    fb.info.width = static_cast<uint32_t>(w);
    fb.info.height = static_cast<uint32_t>(h);
    return ProcessFrame(b, request) ? 1 : ZECAM_E_OUTOFMEMORY;
}

// True does not promise an image: formats without a converter, or without a matching pipeline,
// also return true and leave output as it was. False is kept for a frame that was refused.
bool ProcessFrame(PlBase& b, StillFrame& request) {
    // A still runs with one set of settings, as a video frame does: the setters that rebuild the
    // tables the chain reads wait until it is done.
    const std::lock_guard<std::recursive_mutex> settings(b.settingsLock.frame);
    FrontBuffer& fb = *request.front;
    const uint32_t w = fb.info.width, h = fb.info.height;
    const size_t n = size_t(w) * h;
    const uint8_t fmt = fb.pixelFormat;
    uint8_t* data = fb.data;
    // Unpacking comes first because the defect correction and the chains work on whole samples.
    // RoomAtData bounds how far the samples may grow in the buffer.
    if (!UnpackInPlace(fmt, data, n, fb.trailerBytes, RoomAtData(fb))) return false;
    const bool processed = request.rgbFormat <= 5 && request.output;
    if (processed && (fmt == kPixGmcy8 || fmt == kPixGmcy12)) {
        // The chain takes a Bayer mosaic: a colour-mosaic still is converted first, as video frames
        // are; one too small to convert, or without room for its samples, is refused.
        const size_t sampleBytes = fmt == kPixGmcy12 ? 2 : 1;
        if (n * sampleBytes > RoomAtData(fb)) return false;
        std::vector<uint8_t> scratch(n * sampleBytes);
        if (!ConvertGmcy(data, w, h, fmt, scratch.data())) return false;
    }
    // Defects are corrected before the raw exit below, so a still without processed output gets
    // this correction too.
    CorrectFrameDefects(b, fb, int(w), int(h), request.noIspOffset != 0);
    if (!processed) return true;
    const RgbFormatInfo* out = GetRgbFormatInfo(request.rgbFormat);
    const int outBits = out->outBitsPerPixel;
    PipeLine8* pl8 = b.pl8.get();
    PipeLine16* pl16 = b.pl16.get();
    // The 8-bit pipeline takes precedence in choosing the pixel layout; the requested format's own
    // size serves when neither pipeline exists.
    const unsigned bpp = pl8 ? pl8->BytesPerPixel : pl16 ? pl16->BytesPerPixel : out->bytesPerPixel;
    const bool bgr = pl8 ? pl8->ColorBGR != 0 : pl16 ? pl16->ColorBGR != 0 : true;
    switch (fmt) {
    case kPixRgb888: {
        // The chain works on BytesPerPixel samples per pixel: a one-sample output has no colour image
        // to start from and is left alone.
        if (bpp != 3 && bpp != 4) return true;
        // The buffer must hold three bytes per pixel before any row is read.
        if (3 * n > RoomAtData(fb)) return false;
        const size_t stride = PaddedRowBytes(w, bpp, 8);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* from = data + size_t(y) * 3 * w;
            uint8_t* to = request.output + y * stride;
            if (bpp == 3) {
                std::memcpy(to, from, 3 * size_t(w));
                continue;
            }
            for (uint32_t x = 0; x < w; ++x, to += 4, from += 3) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 0;
            }
        }
        break;
    }
    case kPixUyvy:
    case kPixVuyy:
        if (2 * n > RoomAtData(fb)) return false;
        if (!(fmt == kPixUyvy ? YuvToRgbUyvy(data, request.output, int(w), int(h), bpp, bgr)
                              : YuvToRgbVuyy(data, request.output, int(w), int(h), bpp, bgr)))
            return true;
        break;
    case kPixYuv411:
    case kPixYuv444:
        // No converter puts an image of these into the output: nothing is processed.
        return true;
    default:
        if (IsSample16Format(fmt)) {
            // Samples of 16 bits are processed only when the 16-bit pipeline is the sole one
            // present.
            if (!pl16 || pl8) return true;
            // The last argument is the size of the output image in bytes. Rows are measured in
            // 16-bit samples for 16, 48 or 64 output bits and in 8-bit samples for 24 or 32.
            FrameChain16(pl16, reinterpret_cast<uint16_t*>(data), request.output, outBits, int(w), int(h),
                         size_t(h) * PaddedRowBytes(w, bpp, outBits > 32 || outBits == 16 ? 16 : 8));
        } else if (pl8) {
            FrameChain8(pl8, data, request.output, outBits, int(w), int(h));
        }
        return true;
    }
    // RGB and YUV frames arrive here with their colour image already in output, which the chain
    // then works on.
    if (pl8)
        FrameChain8(pl8, data, request.output, outBits, int(w), int(h));
    else if (pl16)
        FrameChain16(pl16, reinterpret_cast<uint16_t*>(data), request.output, outBits, int(w), int(h),
                     size_t(h) * PaddedRowBytes(w, bpp, outBits > 32 || outBits == 16 ? 16 : 8));
    return true;
}

} // namespace zecam
