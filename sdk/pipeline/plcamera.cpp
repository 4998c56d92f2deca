// The controller's cooling setters used by the device's property operations: TEC on/off and target,
// serialised with temperature reads by the cooler-access flag.
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"

namespace zecam {

namespace {

bool CoolerControl(const PlBase& b) {
    return (b.ModelFlags() & kModelTecTarget) == kModelTecTarget;
}

} // namespace

void PlBase::LockCooler() {
    uint8_t expected = 0;
    while (!coolerBusy.compare_exchange_weak(expected, 1)) {
        expected = 0;
        SleepMs(10);
    }
}

void PlBase::UnlockCooler() {
    coolerBusy = 0;
}

HRESULT PlBase::SetTEC(unsigned on) {
    if (!CoolerControl(*this)) return ZECAM_E_NOTIMPL;
    ZLOG_D("%s: %d", "SetTEC", static_cast<int>(on));
    tec = on;
    // With the fan following the cooler, switching the cooler on brings a stopped fan to full speed.
    if (on && cfg && cfg->tecFan && fan == 0 && model && (ModelFlags() & ZECAM_MODEL_FAN)) {
        ZLOG_D("%s: %hu", "SetFan", static_cast<uint16_t>(model->maxfanspeed));
        fan = static_cast<uint16_t>(model->maxfanspeed);
        if (cam && cam->IsOpen()) cam->bSetFan(fan);
    }
    if (!cam || !cam->IsOpen()) return ZECAM_S_FALSE;
    LockCooler();
    const HRESULT hr = cam->bSetTEC(static_cast<int>(on));
    UnlockCooler();
    return hr;
}

HRESULT PlBase::SetTECTarget(int target) {
    if (!CoolerControl(*this)) return ZECAM_E_NOTIMPL;
    int32_t low = model ? model->mintectarget : 0, high = model ? model->maxtectarget : 0;
    if (cfg && cfg->MinTecTarget >= -2730) low = cfg->MinTecTarget;
    if (cfg && cfg->MaxTecTarget >= -2730) high = cfg->MaxTecTarget;
    if (target < low || target > high) {
        ZLOG_E("%s: target = %d, out of range [%hd, %hd]", "SetTECTarget", target, static_cast<int16_t>(low),
               static_cast<int16_t>(high));
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", "SetTECTarget", target);
    tecTarget = target;
    if (!cam || !cam->IsOpen()) return ZECAM_S_FALSE;
    return cam->bSetTECTarget(target);
}

} // namespace zecam
