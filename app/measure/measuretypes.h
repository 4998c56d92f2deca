#pragma once

// unfinished (APP-MEASURE): the measurement subsystem names the values of these enumerations; the
// views compare them by number only (messages 1 shapes changed, 2 cursor, 3 select mode, 6 current
// shape changed; mode 1 select).

#include <QColor>
#include <QMetaType>
#include <QString>

enum eMMsg : int {};  // measurement messages posted by the manager to its canvas
enum eMMode : int {}; // measurement modes; 1 is select/edit

// Length units of calibrations and measurements.
enum eUnit : int {
    UNIT_PX = 0,
    UNIT_NM = 1,
    UNIT_UM = 2,
    UNIT_MM = 3,
    UNIT_CM = 4,
    UNIT_M = 5,
    UNIT_INCH = 6,
};

// Line style of a shape, stored as its number.
enum ePenStyle : int {};

// A stored calibration: the magnification text shown in the tool bar, pixels per metre, and the unit.
struct Calibration {
    QString name;
    double resolution = 0.0;
    eUnit unit = UNIT_PX;
};

// The default drawing properties of one shape type.
struct tagShapeProperty {
    int type = 0;
    QString name;
    int width = 0;
    ePenStyle style = ePenStyle(0);
    QColor lineColor;
    QColor fontColor;
};

Q_DECLARE_METATYPE(eMMsg)
Q_DECLARE_METATYPE(Calibration)
