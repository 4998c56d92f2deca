// The camera-model descriptor of one model-table row (its flag bits are named in modelflags.h), and the
// fix-up that completes a row's derived fields when it is registered.
#pragma once

#include "models/table/modelflags.h"

#include <zecam.h>

#include <cstddef>
#include <cstdint>

namespace zecam {

class BaseImpl;
class Implcfg;
struct Model;

// The factory of a row: builds the device object of one opened camera (the model's new_usb).
using NewUsbFn = BaseImpl* (*)(const char* id, Implcfg* configuration, const Model* model);

// One entry of a resolution list; a frame rate of 0 reads as 25.
struct ModelResolution {
    uint32_t width;
    uint32_t height;
    uint32_t maxfps;
    uint32_t ratioNum;
    uint32_t ratioDen;
};

// Exposure range of one resolution, microseconds.
struct ModelExpoRange {
    uint32_t min;
    uint32_t max;
    uint32_t def;
};

// The public OrbcamModelV2 comes first: the exported interface hands out pointers to it. Every row of
// one model shares its lists, matrix and defaults; only name, flag and pid differ between rows.
struct Model : OrbcamModelV2 {
    // A row with the fields a stand-in record needs; everything else zero.
    constexpr Model(const char* name_ = nullptr, uint64_t flag_ = 0, uint32_t blocksize_ = 0)
        : OrbcamModelV2{name_, flag_, 0, 0, 0, 0, 0, 0.0f, 0.0f, {}}, blocksize(blocksize_) {}

    uint16_t pid[3] = {0, 0, 0};               // product ids that select this row; 0 = unused
    const char* code = nullptr;                // model code ("RVD01"), answered by the device query "cls"
    const ModelResolution* reslist = nullptr;  // preview entries
    const ModelResolution* stillres = nullptr; // separate still list, used only when still is 0
    const ModelExpoRange* exporange = nullptr; // per resolution; null: the model-wide range applies
    uint32_t stillnum = 0;                     // entries in stillres
    uint32_t defectnum = 0;                    // defect-pixel tables; set by the fix-up
    uint32_t maxwidth = 0;                     // set by the fix-up
    uint32_t maxheight = 0;                    // set by the fix-up
    uint32_t framebytes = 0;                   // one raw frame buffer; set by the fix-up when 0
    uint32_t blocksize = 0;                    // USB bulk block size, bytes; set by the fix-up when 0
    uint32_t autoexpostep = 0;
    uint32_t lowpowertime = 0; // default low-power exposure time
    uint8_t defres = 0;
    uint8_t defpixelformat = 0;
    uint8_t bayer = 0; // index into "GBRGRGGBBGGRGRBG"; 4 = no sensor
    uint8_t hid = 0;   // reached through HID reports instead of libusb
    uint8_t curve = 0; // tone-mapping curves may be selected
    uint8_t deflownoise = 0;
    uint8_t defhighfullwell = 0;
    uint8_t deflowpower = 0;
    uint8_t deftec = 0;
    uint8_t defskip = 0;         // 0 bin, 1 skip
    uint8_t defswitch = 0;       // copied into the pipeline controller at open
    uint8_t fanoff = 0;          // closing the device switches its fan off
    uint8_t gammaoption = 0;     // read when the pipeline rebuilds its gamma table
    uint8_t mrql = 0;            // answered by the device query "mrql"
    uint8_t aeoption = 0;        // tested by the automatic-exposure and auxiliary-window setters
    uint8_t transportoption = 0; // copied into the transport at construction
    uint8_t precisedef = 0;      // default precise frame rate, percent of the maximum
    uint8_t zerooffset = 0;      // black offset subtracted from each raw sample before binning
    uint8_t field = 0;           // field count
    uint8_t ispae = 0;           // read by automatic exposure and the on-camera gamma step
    uint8_t maxbitdepth = 0;     // sample bit depth; set by the fix-up
    uint8_t defdenoise = 0;
    uint8_t AntiBloomingMax = 0;
    uint8_t AntiBloomingDef = 0;
    uint8_t defcg = 0; // default conversion gain
    uint8_t defspeed = 0;
    uint8_t defAntiShutter = 0;
    uint8_t defReadout = 0;
    uint8_t deftriggercancelmode = 0;
    uint8_t defCDS = 0;
    uint8_t maxCDS = 0;
    uint8_t featureoption[4] = {0, 0, 0, 0}; // read by the feature query, copied into the controller
    uint16_t roin = 0;                       // ROI windows the camera accepts
    uint16_t defusm = 0;
    uint16_t deffanspeed = 0;
    uint16_t optionword = 0; // answered by the option and feature queries
    uint16_t HdrK = 0;
    uint16_t HdrB = 0;
    uint16_t hdrThreshold = 0;
    uint16_t defblacklevel = 0;
    uint16_t VoltageBiasMin = 0;
    uint16_t VoltageBiasMax = 0; // 0: not supported
    uint16_t VoltageBiasDef = 0;
    int32_t deftectarget = 0; // cooler target, 0.1 degree C
    int32_t mintectarget = 0;
    int32_t maxtectarget = 0;
    uint32_t tecvoltagemax = 0;
    double colormatrix[9] = {};     // row-major 3 x 3
    uint32_t wbgain[3] = {0, 0, 0}; // default white-balance gains R, G, B
    uint16_t mingain = 0;           // analogue gain, percent
    uint16_t maxgain = 0;
    uint16_t defgain = 0;
    uint16_t maxlightsource = 0;
    uint16_t maxheater = 0;
    uint16_t maxlimit = 0; // one further limit of the same kind
    uint32_t minexpo = 0;  // exposure time, microseconds
    uint32_t maxexpo = 0;
    uint32_t defexpo = 0;
    // Trigger timing: the first two (wait factor and wait base) pace a synchronous trigger's wait;
    // all three are answered by the device query "triggertimeout".
    uint16_t triggertimeout[3] = {0, 0, 0};
    uint8_t scantype = 0; // line-scan cameras only
    uint8_t operationmode = 0;
    uint8_t tditriggermode = 0;
    uint8_t transportoption2[3] = {0, 0, 0}; // read by the transport (flag bit 60) and the controller
    uint16_t tdistage = 0;
    uint16_t presetoption = 0; // read with the settings presets
    uint32_t FrameIntervalMin = 0;
    uint32_t FrameIntervalMax = 0;
    uint32_t FrameIntervalDef = 0;
    OrbcamModel v1 = {}; // the older public record; written by the fix-up

    const OrbcamModelV2* publicRecord() const { return this; }
    bool holdsPid(uint16_t productId) const {
        return productId != 0 && (pid[0] == productId || pid[1] == productId || pid[2] == productId);
    }
};

// The Model inside a public record handed out by the table.
inline const Model* ModelOf(const OrbcamModelV2* record) {
    return static_cast<const Model*>(record);
}

// Completes a row's derived fields: resolutions, largest width and height, frame buffer and block sizes,
// bit depth, derived flag bits, defect-table count and the older public record. A bitDepthOverride other
// than 0 makes the bit depth 16.
void FixModel(Model& model, int bitDepthOverride);

} // namespace zecam
