#pragma once

// Holds one stitch handle of libpictal and deletes it with the wrapper. The camera that runs the job and
// the stitching view share the wrapper (std::shared_ptr), so the handle lives until both let it go.

#include <pictal.h>

struct HPictalStitchWrapper {
    explicit HPictalStitchWrapper(PictalStitch* handle) : h(handle) {}
    ~HPictalStitchWrapper() {
        if (h) pictal_stitch_delete(h);
    }
    HPictalStitchWrapper(const HPictalStitchWrapper&) = delete;
    HPictalStitchWrapper& operator=(const HPictalStitchWrapper&) = delete;

    PictalStitch* const h;
};
