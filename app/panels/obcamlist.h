#pragma once

#include "camera/cameratypes.h"

#include <QMetaType>
#include <QString>

// One entry of the camera list: a value copied into the list's signals.
struct OBCamList {
    // CAM_NONE the inert no-device placeholder, CAM_USB a camera of the camera library, CAM_NET a network
    // camera, CAM_UVC a UVC camera (whatever its dialect).
    int kind = CAM_NONE;
    QString name; // the text shown
    // Position of the device in the hub's array (CAM_USB, CAM_NET) or list (CAM_UVC) of the last
    // enumeration; 0 for the placeholder.
    int index = 0;
};

Q_DECLARE_METATYPE(OBCamList)
