// IQWF: the command interface of the focus units. The device object of a focus unit implements it; the
// device core's QWF slot (Zecam_QWF) reaches it by a dynamic cast of the device object.
#pragma once

#include <zecam.h>

namespace zecam {

class IQWF {
public:
    // One numbered command (QwfAction): set actions ignore out; get actions write out.
    virtual HRESULT bQwfCommand(unsigned action, int value, int* out) = 0;

protected:
    ~IQWF() = default;
};

} // namespace zecam
