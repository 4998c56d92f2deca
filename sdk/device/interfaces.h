// The COM-style interfaces of the device object. Every interface but ImplCallback and IAF begins with
// IUnknown; the device object (BaseImpl) implements them all, reaches one from another through
// QueryInterface and its 16-byte identifiers (device/guid.h), and counts no references: AddRef and Release
// answer 2 and the object lives until close deletes it.
//
// ICam is the camera interface behind every handle. Its operations keep their fixed slot order; each
// slot's number stands beside it.
//
// unfinished (SDK-11): the device operations of the exports (image, camera, option, ROI, identity,
// preset, lens, defect, EEPROM and firmware operations) join ICam and the secondary interfaces at their
// slots as the device exports are wired.
#pragma once

#include "device/guid.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

struct Model;
struct FrameInfo;

class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0; // slot 0
    virtual uint32_t AddRef() = 0;                                   // 1
    virtual uint32_t Release() = 0;                                  // 2

protected:
    ~IUnknown() = default;
};

class ICam : public IUnknown {
public:
    virtual HRESULT get_MaxSpeed() = 0;           // 51
    virtual HRESULT get_RealTime(int* value) = 0; // 114
    virtual HRESULT Flush() = 0;                  // 115
    virtual HRESULT start(OrbcamDataCallback dataCb, OrbcamDataCallbackV2 dataCbV2,
                          OrbcamDataCallbackV4 dataCbV4, void* dataCtx, OrbcamEventCallback eventCb,
                          OrbcamEventCallbackExt eventCbExt, void* eventCtx) = 0; // 165
    virtual void stop(bool final) = 0;                                            // 166
    virtual void close() = 0;                                                     // 167
    virtual HRESULT pause(bool pause) = 0;                                        // 169
    virtual void put_FrameHook(OrbcamFrameHook hook, void* ctx) = 0;              // 172
    virtual HRESULT GetHistogramV2(OrbcamHistogramCallbackV2 cb, void* ctx) = 0;  // 173
    virtual void put_Demosaic(::OrbcamDemosaicCallback cb, void* ctx) = 0;        // 174
    virtual const Model* query_Model() = 0;                                       // 178
    virtual HRESULT pull_image(uint32_t waitMs, void* buffer, int bits, int rowPitch,
                               FrameInfo* info) = 0; // 191
    virtual HRESULT pull_stillimage(uint32_t waitMs, void* buffer, int bits, int rowPitch,
                                    FrameInfo* info) = 0; // 192
    virtual HRESULT trigger_sync(uint32_t waitMs, void* buffer, int bits, int rowPitch,
                                 FrameInfo* info) = 0; // 193
    virtual HRESULT readPtr(const char* name, void* value, int number) = 0;       // 197
    virtual HRESULT writePtr(const char* name, const void* data, int value) = 0;  // 198
    virtual void put_Process(::OrbcamProcessCallback cb, void* ctx) = 0;          // 199
    virtual HRESULT pull_ImagePtr(uint32_t waitMs, OrbcamImagePtr* image, int still) = 0; // 200
    virtual HRESULT push_ImagePtr(uint32_t id) = 0;                                      // 201

protected:
    ~ICam() = default;
};

// Secondary interfaces: slots 0-2 are those of IUnknown, answered by the object itself.
class IStillImage : public IUnknown {
protected:
    ~IStillImage() = default;
};
class ISerialNumber : public IUnknown {
protected:
    ~ISerialNumber() = default;
};
class IInternal : public IUnknown {
protected:
    ~IInternal() = default;
};
class IPreset : public IUnknown {
protected:
    ~IPreset() = default;
};
class IVersion : public IUnknown {
protected:
    ~IVersion() = default;
};
class IST4 : public IUnknown {
protected:
    ~IST4() = default;
};
class IUpdate : public IUnknown {
protected:
    ~IUpdate() = default;
};

// Notifications from the pipeline into the device object (not reachable through QueryInterface).
class ImplCallback {
public:
    virtual void OnExpoChanged() = 0;                                // 208
    virtual void OnTempTint(int temperature, int tint) = 0;          // 209
    virtual void OnWbGain(const int gains[3]) = 0;                   // 210
    virtual void OnChromeChanged() = 0;                              // 211
    virtual void OnBlackBalance(const unsigned short levels[3]) = 0; // 212
    virtual void OnFfcDone() = 0;                                    // 213
    virtual void OnDfcDone() = 0;                                    // 214
    virtual void OnFpncDone() = 0;                                   // 215

protected:
    ~ImplCallback() = default;
};

// The lens register and EEPROM channel (not reachable through QueryInterface).
// unfinished (accessories issue): AF_Call120, AF_Call121, AF_WriteEEPROM and AF_ReadEEPROM, used by the
// lens thread.
class IAF {
protected:
    ~IAF() = default;
};

// The trampolines through which the pipeline calls the notifications with a C callback pointer; the
// context is the object's ImplCallback interface.
void TempTintTrampoline(int temperature, int tint, void* ctx);
void WbGainTrampoline(const int gains[3], void* ctx);
void BlackBalanceTrampoline(const unsigned short levels[3], void* ctx);

} // namespace zecam
