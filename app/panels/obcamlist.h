#pragma once

#include <QMetaType>
#include <QString>

// One entry of the camera list: a value copied into the list's signals.
struct OBCamList {
    // 0 the inert no-device placeholder, 1 a camera of the camera library (USB), 2 a network camera,
    // 3 a UVC camera.
    int kind = 0;
    QString name; // the text shown
    // Position of the device in the hub's array (kinds 1, 2) or list (kind 3) of the last
    // enumeration; 0 for the placeholder.
    int index = 0;
};

Q_DECLARE_METATYPE(OBCamList)
