/*
 * Turns an errno value into the HRESULT that stands for it; EPERM and EACCES share one status,
 * ENOENT and ENODEV another, and a value without a case, 0 included, becomes the general failure
 * 0x80004005.
 */
#include "settings/cfgstatus.h"

#include <cerrno>

namespace zecam {

HRESULT CfgErrnoToHresult(int error) {
    switch (error) {
    case EPERM:
    case EACCES:
        return static_cast<HRESULT>(0x80070005);
    case ENOENT:
    case ENODEV:
        return static_cast<HRESULT>(0x80070002);
    case ENOMEM:
        return static_cast<HRESULT>(0x8007000E);
    case EBUSY:
        return static_cast<HRESULT>(0x800700AA);
    case EINVAL:
        return static_cast<HRESULT>(0x80070057);
    case EOPNOTSUPP:
        return static_cast<HRESULT>(0x80004001);
    case ETIMEDOUT:
        return static_cast<HRESULT>(0x8001011F);
    default:
        return static_cast<HRESULT>(0x80004005);
    }
}

} // namespace zecam
