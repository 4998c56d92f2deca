// The device object's slots that have no home of their own yet: the operations built here forward to the
// settings module and the pipeline controller; every other one answers 0x80004001 until the operation
// that owns it is built. Slots with bodies elsewhere: start, stop, close, pause (baseimplstart.cpp), the
// pull and trigger slots (baseimplpull.cpp), the small ones of baseimpl.cpp.
#include "device/baseimpl.h"

#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "settings/preset.h"

#include <cstring>

namespace zecam {

namespace {

// The answer of a slot whose operation is not built yet; it takes the slot's arguments so that the
// body reads as the call it stands for.
template <typename... Args>
HRESULT NotBuilt(const Args&...) {
    return ZECAM_E_NOTIMPL;
}

} // namespace

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Size(int width, int height) {
    return NotBuilt(width, height);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Size(int* width, int* height) {
    return NotBuilt(width, height);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_eSize(unsigned index) {
    return NotBuilt(index);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_eSize(unsigned* index) {
    return NotBuilt(index);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::LevelRangeAuto() {
    return NotBuilt();
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::GetHistogram(OrbcamHistogramCallback cb, void* ctx) {
    return NotBuilt(cb, ctx);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_ExpoCallback(OrbcamExpoCallback cb, void* ctx) {
    return NotBuilt(cb, ctx);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_AutoExpoEnable(int* mode) {
    return NotBuilt(mode);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_AutoExpoEnable(unsigned mode) {
    return NotBuilt(mode);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_AutoExpoTarget(unsigned short* target) {
    return NotBuilt(target);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_AutoExpoTarget(unsigned target) {
    return NotBuilt(target);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::AwbInit(OrbcamWhiteBalanceCallback cb, void* ctx) {
    return NotBuilt(cb, ctx);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::SetAuxRect(const ::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_AuxRect(::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_PipelineFlag(int value) {
    return NotBuilt(value);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_PipelineFlag(int* value) {
    return NotBuilt(value);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_VignetEnable(int enable) {
    return NotBuilt(enable);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_VignetEnable(int* enable) {
    return NotBuilt(enable);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_VignetAmount(double amount) {
    return NotBuilt(amount);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_VignetAmount(double* amount) {
    return NotBuilt(amount);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_VignetMidPoint(double midPoint) {
    return NotBuilt(midPoint);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_VignetMidPoint(double* midPoint) {
    return NotBuilt(midPoint);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_WhiteBalanceGain(const int gain[3]) {
    return NotBuilt(gain);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_WhiteBalanceGain(int gain[3]) {
    return NotBuilt(gain);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Hue(int hue) {
    return NotBuilt(hue);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Hue(int* hue) {
    return NotBuilt(hue);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Saturation(int saturation) {
    return NotBuilt(saturation);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Saturation(int* saturation) {
    return NotBuilt(saturation);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Brightness(int brightness) {
    return NotBuilt(brightness);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Brightness(int* brightness) {
    return NotBuilt(brightness);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_ExpoTime(unsigned* microseconds) {
    return NotBuilt(microseconds);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_ExpoTime(unsigned microseconds) {
    return NotBuilt(microseconds);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_ExpoAGain(unsigned short* gain) {
    return NotBuilt(gain);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_ExpoAGain(unsigned short gain) {
    return NotBuilt(gain);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_LevelRange(const unsigned short low[4], const unsigned short high[4]) {
    return NotBuilt(low, high);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_LevelRange(unsigned short low[4], unsigned short high[4]) {
    return NotBuilt(low, high);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Contrast(int* contrast) {
    return NotBuilt(contrast);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Contrast(int contrast) {
    return NotBuilt(contrast);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Gamma(int* gamma) {
    return NotBuilt(gamma);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Gamma(int gamma) {
    return NotBuilt(gamma);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Chrome(int* mono) {
    return NotBuilt(mono);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Chrome(int mono) {
    return NotBuilt(mono);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_VFlip(int* flip) {
    return NotBuilt(flip);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_VFlip(int flip) {
    return NotBuilt(flip);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_HFlip(int* flip) {
    return NotBuilt(flip);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_HFlip(int flip) {
    return NotBuilt(flip);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Speed(unsigned short speed) {
    return NotBuilt(speed);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Speed(unsigned short* speed) {
    return NotBuilt(speed);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_HZ(int frequency) {
    return NotBuilt(frequency);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_HZ(int* frequency) {
    return NotBuilt(frequency);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_Mode(int skip) {
    return NotBuilt(skip);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Mode(int* skip) {
    return NotBuilt(skip);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_ChromeCallback(OrbcamChromeCallback cb, void* ctx) {
    return NotBuilt(cb, ctx);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_ExpTimeRange(unsigned* min, unsigned* max, unsigned* def) {
    return NotBuilt(min, max, def);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_ExpoAGainRange(unsigned short* min, unsigned short* max, unsigned short* def) {
    return NotBuilt(min, max, def);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_ResolutionNumber() {
    return NotBuilt();
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_Resolution(unsigned index, int* width, int* height) {
    return NotBuilt(index, width, height);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_TempTint(int temperature, int tint) {
    return NotBuilt(temperature, tint);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_TempTint(int* temperature, int* tint) {
    return NotBuilt(temperature, tint);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_VignetAmountInt(int amount) {
    return NotBuilt(amount);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_VignetAmountInt(int* amount) {
    return NotBuilt(amount);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_VignetMidPointInt(int midPoint) {
    return NotBuilt(midPoint);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_VignetMidPointInt(int* midPoint) {
    return NotBuilt(midPoint);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::AwbOnce(OrbcamTempTintCallback cb, void* ctx) {
    return NotBuilt(cb, ctx);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_AWBAuxRect(const ::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_AWBAuxRect(::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_AEAuxRect(const ::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_AEAuxRect(::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_MonoMode() {
    return NotBuilt();
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(unsigned maxTime, unsigned short maxGain) {
    return NotBuilt(maxTime, maxGain);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_RealExpoTime(unsigned* microseconds) {
    return NotBuilt(microseconds);
}

// unfinished (later issue): the image property operations.
HRESULT BaseImpl::get_MaxBitDepth() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Bitdepth(int* high) {
    return NotBuilt(high);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Bitdepth(int high) {
    return NotBuilt(high);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Temperature(short* temperature) {
    return NotBuilt(temperature);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Temperature(int temperature) {
    return NotBuilt(temperature);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) {
    return NotBuilt(x, y, width, height);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) {
    return NotBuilt(x, y, width, height);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Fan(unsigned short* level) {
    return NotBuilt(level);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Fan(int level) {
    return NotBuilt(level);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_TEC(unsigned* on) {
    return NotBuilt(on);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_TEC(unsigned on) {
    return NotBuilt(on);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_ResolutionRatio(unsigned index, int* numerator, int* denominator) {
    return NotBuilt(index, numerator, denominator);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_TECTarget(int* target) {
    return NotBuilt(target);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_TECTarget(int target) {
    return NotBuilt(target);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Field() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_PixelSize(unsigned index, float* x, float* y) {
    return NotBuilt(index, x, y);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_FanMaxSpeed() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_FrameRate(unsigned* frames, unsigned* time, unsigned* total) {
    return NotBuilt(frames, time, total);
}

// unfinished (later issue): the option dispatch (put_Option and get_Option by option id).
HRESULT BaseImpl::put_Option(unsigned option, int value) {
    return NotBuilt(option, value);
}

// unfinished (later issue): the option dispatch (put_Option and get_Option by option id).
HRESULT BaseImpl::get_Option(unsigned option, int* value) {
    return NotBuilt(option, value);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Linear(const unsigned char* lut8, const unsigned short* lut16) {
    return NotBuilt(lut8, lut16);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Curve(const unsigned char* lut8, const unsigned short* lut16) {
    return NotBuilt(lut8, lut16);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_ColorMatrix(const double matrix[9]) {
    return NotBuilt(matrix);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_InitWBGain(const unsigned short gain[3]) {
    return NotBuilt(gain);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_BlackBalance(const unsigned short offset[3]) {
    return NotBuilt(offset);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_BlackBalance(unsigned short offset[3]) {
    return NotBuilt(offset);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::AbbOnce(OrbcamBlackBalanceCallback cb, void* ctx) {
    return NotBuilt(cb, ctx);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_ABBAuxRect(const ::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_ABBAuxRect(::RECT* rect) {
    return NotBuilt(rect);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_PixelFormat(int* format) {
    return NotBuilt(format);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_PixelFormat(int format) {
    return NotBuilt(format);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::FfcOnce() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Ffc(unsigned* state) {
    return NotBuilt(state);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Ffc(int value) {
    return NotBuilt(value);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::IoControl(unsigned line, unsigned type, int outValue, int* inValue) {
    return NotBuilt(line, type, outValue, inValue);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::DfcOnce() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Dfc(unsigned* state) {
    return NotBuilt(state);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Dfc(int value) {
    return NotBuilt(value);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_RealTime(int mode) {
    return NotBuilt(mode);
}

HRESULT BaseImpl::Flush() {
    return flush(3);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Negative(int negative) {
    return NotBuilt(negative);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Negative(int* negative) {
    return NotBuilt(negative);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_LEDState(unsigned short index, unsigned short state, unsigned short period) {
    return NotBuilt(index, state, period);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::read_UART(unsigned char* buffer, unsigned length) {
    return NotBuilt(buffer, length);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::write_UART(const unsigned char* buffer, unsigned length) {
    return NotBuilt(buffer, length);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::DfcExport(const char* path) {
    return NotBuilt(path);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::DfcImport(const char* path) {
    return NotBuilt(path);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::FfcExport(const char* path) {
    return NotBuilt(path);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::FfcImport(const char* path) {
    return NotBuilt(path);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::read_Pipe(unsigned pipe, unsigned char* buffer, unsigned length) {
    return NotBuilt(pipe, buffer, length);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::write_Pipe(unsigned pipe, const unsigned char* buffer, unsigned length) {
    return NotBuilt(pipe, buffer, length);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::feed_Pipe(unsigned pipe) {
    return NotBuilt(pipe);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(unsigned* maxTime, unsigned short* maxGain) {
    return NotBuilt(maxTime, maxGain);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_MinAutoExpoTimeAGain(unsigned minTime, unsigned short minGain) {
    return NotBuilt(minTime, minGain);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_MinAutoExpoTimeAGain(unsigned* minTime, unsigned short* minGain) {
    return NotBuilt(minTime, minGain);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_FocusMotor(OrbcamFocusMotor* motor) {
    return NotBuilt(motor);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_FinalSize(int* width, int* height) {
    return NotBuilt(width, height);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_LevelRangeV2(unsigned short mode, const ::RECT* rect, const unsigned short low[4],
                                   const unsigned short high[4]) {
    return NotBuilt(mode, rect, low, high);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_LevelRangeV2(unsigned short* mode, ::RECT* rect, unsigned short low[4],
                                   unsigned short high[4]) {
    return NotBuilt(mode, rect, low, high);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_RawFormat(unsigned* fourCC, unsigned* bitsPerPixel) {
    return NotBuilt(fourCC, bitsPerPixel);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::trigger(unsigned short count) {
    return NotBuilt(count);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::query_Flags(uint64_t* flags) {
    return NotBuilt(flags);
}

// unfinished (later issue): multiple regions of interest, raw vendor requests and frame statistics.
HRESULT BaseImpl::put_RoiN(const unsigned* x, const unsigned* y, const unsigned* width,
                           const unsigned* height, unsigned count) {
    return NotBuilt(x, y, width, height, count);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_AutoExpoRange(unsigned maxTime, unsigned minTime, unsigned short maxGain,
                                    unsigned short minGain) {
    return NotBuilt(maxTime, minTime, maxGain, minGain);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_AutoExpoRange(unsigned* maxTime, unsigned* minTime, unsigned short* maxGain,
                                    unsigned short* minGain) {
    return NotBuilt(maxTime, minTime, maxGain, minGain);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_SelfTrigger(const OrbcamSelfTrigger* record) {
    return NotBuilt(record);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_SelfTrigger(OrbcamSelfTrigger* record) {
    return NotBuilt(record);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_PixelFormatSupport(int index, int* format) {
    return NotBuilt(index, format);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_XY(int x, int y) {
    return NotBuilt(x, y);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::FpncOnce() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Fpnc(unsigned* state) {
    return NotBuilt(state);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Fpnc(int value) {
    return NotBuilt(value);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::FpncExport(const char* path) {
    return NotBuilt(path);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::FpncImport(const char* path) {
    return NotBuilt(path);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_BinningNumber() {
    return NotBuilt();
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_BinningValue(unsigned index, const char** value) {
    return NotBuilt(index, value);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_BinningMethod(unsigned index, const char** method) {
    return NotBuilt(index, method);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::get_Binning(const char** value, const char** method) {
    return NotBuilt(value, method);
}

// unfinished (later issue): the camera property operations.
HRESULT BaseImpl::put_Binning(const char* value, const char* method) {
    return NotBuilt(value, method);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::put_Int(const char* name, int value) {
    return NotBuilt(name, value);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::get_Int(const char* name, int* value) {
    return NotBuilt(name, value);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::put_Str(const char* name, const char* value) {
    return NotBuilt(name, value);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::get_Str(const char* name, char* value) {
    return NotBuilt(name, value);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::get_StrPtr(const char* name, const char** value) {
    return NotBuilt(name, value);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::Load(const char* source) {
    return NotBuilt(source);
}

// unfinished (later issue): snap and still images.
HRESULT BaseImpl::snap(uint32_t resolution, uint32_t count, int raw, uint32_t rgb, uint64_t tag) {
    return NotBuilt(resolution, count, raw, rgb, tag);
}

// unfinished (later issue): multiple regions of interest, raw vendor requests and frame statistics.
HRESULT BaseImpl::put_RoiMode(int mode, unsigned a, unsigned b) {
    return NotBuilt(mode, a, b);
}

// unfinished (later issue): multiple regions of interest, raw vendor requests and frame statistics.
HRESULT BaseImpl::get_RoiMode(int* mode, unsigned* a, unsigned* b) {
    return NotBuilt(mode, a, b);
}

// unfinished (later issue): multiple regions of interest, raw vendor requests and frame statistics.
HRESULT BaseImpl::VendorRequest(uint8_t scramble, uint8_t request, uint8_t direction, uint16_t index,
                                uint16_t value, void* data, uint32_t length, uint32_t* transferred) {
    return NotBuilt(scramble, request, direction, index, value, data, length, transferred);
}

// unfinished (later issue): multiple regions of interest, raw vendor requests and frame statistics.
HRESULT BaseImpl::get_FrameStatistics(uint32_t* frames, uint32_t* time, uint32_t* totalGrabbed,
                                      uint32_t* delivered, uint32_t* totalDelivered) {
    return NotBuilt(frames, time, totalGrabbed, delivered, totalDelivered);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::dump_Cfg(const char* path) {
    return NotBuilt(path);
}

const Model* BaseImpl::query_Model() {
    return m_model;
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::rwc_Flash(uint32_t code, uint32_t address, uint32_t length, void* data) {
    return NotBuilt(code, address, length, data);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::reset_Defect() {
    return NotBuilt();
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::QWF(int action, int value, void* result) {
    return NotBuilt(action, value, result);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_HwPixelFormat(uint8_t index, uint32_t* format) {
    return NotBuilt(index, format);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::RdEEPROM(uint32_t address, void* buffer, uint32_t length) {
    return NotBuilt(address, buffer, length);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::WrEEPROM(uint32_t address, const void* buffer, uint32_t length) {
    return NotBuilt(address, buffer, length);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_LensInfo(LensInfo* info) {
    return NotBuilt(info);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_AFState(AFState* state) {
    return NotBuilt(state);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_AFMode(unsigned mode, int fixedWindow, unsigned nearLimit, unsigned farLimit) {
    return NotBuilt(mode, fixedWindow, nearLimit, farLimit);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_AFRoi(unsigned x, unsigned y, unsigned width, unsigned height) {
    return NotBuilt(x, y, width, height);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_AFAperture(uint8_t aperture) {
    return NotBuilt(aperture);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_AFFMPos(int position) {
    return NotBuilt(position);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::SetHwEvent(uint16_t event, unsigned enable) {
    return NotBuilt(event, enable);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_AFRoi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) {
    return NotBuilt(x, y, width, height);
}

// unfinished (later issue): the settings subsystem's features by name, configuration files and capability
// queries.
HRESULT BaseImpl::query_Cap(const char* name) {
    return NotBuilt(name);
}

HRESULT BaseImpl::get_CfgValue(const char* key, int* value) {
    if (!m_cfg) return ZECAM_E_UNEXPECTED;
    return m_cfg->getInt(key, value) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
}

HRESULT BaseImpl::put_CfgValue(const char* key, int value) {
    if (!m_cfg) return ZECAM_E_UNEXPECTED;
    m_cfg->putInt(key, value);
    return ZECAM_S_OK;
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::ReadDefect(DefectList** out) {
    return NotBuilt(out);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::WrDefect(DefectList* list, unsigned maximum) {
    return NotBuilt(list, maximum);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_FpgaVersion(char* version) {
    return NotBuilt(version);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_MaxFrameRate() {
    return NotBuilt();
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_ResolutionFrameRate(unsigned index) {
    return NotBuilt(index);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_StillResolutionNumber() {
    return NotBuilt();
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_StillResolution(unsigned index, int* width, int* height) {
    return NotBuilt(index, width, height);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_eStillSize(unsigned index) {
    return NotBuilt(index);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_eStillSize(unsigned* index) {
    return NotBuilt(index);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_StillSize(int width, int height) {
    return NotBuilt(width, height);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_StillSize(int* width, int* height) {
    return NotBuilt(width, height);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_InternalCallback(void* fn, void* ctx, int mode) {
    return NotBuilt(fn, ctx, mode);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_SerialNumber(char* serial) {
    return NotBuilt(serial);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_ModelName(char* name) {
    return NotBuilt(name);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_ModeTime(int mode, unsigned time) {
    return NotBuilt(mode, time);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_ModeTime(int mode, unsigned* time) {
    return NotBuilt(mode, time);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_Revision(unsigned short* revision) {
    return NotBuilt(revision);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_ProductionDate(char* date) {
    return NotBuilt(date);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_FwVersion(char* version) {
    return NotBuilt(version);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_HwVersion(char* version) {
    return NotBuilt(version);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::ST4PlusGuide(unsigned direction, unsigned duration) {
    return NotBuilt(direction, duration);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::ST4PlusGuideState() {
    return NotBuilt();
}

// The number of records, as a plain number.
HRESULT BaseImpl::preset_Count() {
    return m_pl ? static_cast<HRESULT>(m_pl->presets.size()) : 0;
}

// The table's name (at most 63 characters and its terminator).
HRESULT BaseImpl::preset_Current(char* name) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (!name) return ZECAM_E_POINTER;
    std::memcpy(name, m_pl->tableName, std::strlen(m_pl->tableName) + 1);
    return ZECAM_S_OK;
}

// Record index, or 400 zero bytes when there is no such record; always 0 for a valid buffer.
HRESULT BaseImpl::preset_Get(int index, void* record) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (!record) return ZECAM_E_POINTER;
    if (index >= 0 && static_cast<size_t>(index) < m_pl->presets.size())
        std::memcpy(record, &m_pl->presets[static_cast<size_t>(index)], sizeof(PresetItem));
    else
        std::memset(record, 0, sizeof(PresetItem));
    return ZECAM_S_OK;
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::preset_Save(const char* name) {
    return NotBuilt(name);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::preset_load(int index) {
    return NotBuilt(index);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::preset_Overwrite(int index) {
    return NotBuilt(index);
}

// Replaces the whole table with count records (0 empties it) and stores it.
HRESULT BaseImpl::preset_Import(const void* records, unsigned count) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (count && !records) return ZECAM_E_POINTER;
    const auto* first = static_cast<const PresetItem*>(records);
    m_pl->presets.assign(first, first + count);
    return m_pl->writeBlob();
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::put_IspRefresh(uint8_t state) {
    return NotBuilt(state);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::get_PipelineState(uint32_t* state) {
    return NotBuilt(state);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Cmd3301(unsigned zone, uint8_t parameter) {
    return NotBuilt(zone, parameter);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::ota_Hid(unsigned zone, const void* buffer, unsigned length, unsigned offset) {
    return NotBuilt(zone, buffer, length, offset);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Status(unsigned zone) {
    return NotBuilt(zone);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Start(uint8_t parameter) {
    return NotBuilt(parameter);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Reset() {
    return NotBuilt();
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Reboot() {
    return NotBuilt();
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Query(unsigned zone, void* buffer, unsigned length, unsigned address) {
    return NotBuilt(zone, buffer, length, address);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Write(unsigned length, const void* buffer) {
    return NotBuilt(length, buffer);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Read(unsigned length, void* buffer) {
    return NotBuilt(length, buffer);
}

// unfinished (later issue): the defect table, flash, EEPROM and firmware-transfer operations.
HRESULT BaseImpl::fw_Program(int action, const void* image, OrbcamProgressCallback progress, void* ctx) {
    return NotBuilt(action, image, progress, ctx);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::AF_Call120(uint16_t address, uint16_t value) {
    return NotBuilt(address, value);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::AF_Call121(uint16_t address, uint16_t* value) {
    return NotBuilt(address, value);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::AF_WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
    return NotBuilt(address, buffer, length);
}

// unfinished (later issue): the identity, preset, lens and focus operations.
HRESULT BaseImpl::AF_ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
    return NotBuilt(address, buffer, length);
}

} // namespace zecam
