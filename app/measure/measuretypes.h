#pragma once

// The enumerations and records of the measuring shapes and their manager, shared with the views, the
// main window and the measurement table.

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QString>

// Measurement messages posted by the manager to its canvas (postMeasureMsg).
enum eMMsg : int {
    MMSG_SHAPES_CHANGED = 1, // repaint; value1 -1 current row, 0 every row
    MMSG_CURSOR = 2,         // value1 cursor kind, value2 cursor
    MMSG_SELECT_MODE = 3,    // back to select mode
    MMSG_INSERTED = 4,       // value1 index of the inserted shape
    MMSG_REMOVED = 5,        // value1 index of the removed shape, -1 all
    MMSG_CURRENT = 6,        // the current shape changed
    MMSG_SELECTION_ADD = 7,  // value1 index added to the selection, -1 not listed
    MMSG_TABLE_RANGE = 8,    // the measurement table's own selection messages
    MMSG_SCALEBAR = 9,       // the scale bars must follow a new unit or calibration
};

// Measurement modes: what a left press in a view does.
enum eMMode : int {
    MM_SELECT = 1,
    MM_RECT = 2,
    MM_ELLIPSE = 3,
    MM_POLYGON = 4,
    MM_CURVE = 5,
    MM_HLINE = 6,
    MM_VLINE = 7,
    MM_ARBLINE = 8,
    MM_ARROW = 9,
    MM_POINT = 10,
    MM_ANGLE = 11,
    MM_4PTANGLE = 12,
    MM_PARALLEL = 13,
    MM_TWOPARALLELS = 14,
    MM_CIRCLE = 15,
    MM_2PTCIRCLE = 16,
    MM_3PTCIRCLE = 17,
    MM_ANNULUS = 18,
    MM_TWOCIRCLES = 19,
    MM_3PTTWOCIRCLES = 20,
    MM_ARC = 21,
    MM_TEXT = 22,
    MM_NODRAW_23 = 23,
    MM_NODRAW_24 = 24,
    MM_VERTICAL = 25,
    MM_4PTVERTICAL = 26,
};

// Kinds of measuring shapes.
enum eShapeType : int {
    ST_RECT = 0,
    ST_ELLIPSE = 1,
    ST_POLYGON = 2,
    ST_HLINE = 3,
    ST_VLINE = 4,
    ST_ARBLINE = 5,
    ST_ARROW = 6,
    ST_POINT = 7,
    ST_ANGLE = 8,
    ST_4PTANGLE = 9,
    ST_PARALLEL = 10,
    ST_TWOPARALLELS = 11,
    ST_VERTICAL = 12,
    ST_4PTVERTICAL = 13,
    ST_CIRCLE = 14,
    ST_2PTCIRCLE = 15,
    ST_3PTCIRCLE = 16,
    ST_CURVE = 17,
    ST_ANNULUS = 18,
    ST_TWOCIRCLES = 19,
    ST_3PTTWOCIRCLES = 20,
    ST_ARC = 21,
    ST_TEXT = 22,
    ST_SCALEBAR = 23,
    ST_CALIBRATION = 24,
    ST_CROSSHLINE = 25,
    ST_CROSSVLINE = 26,
};

// Label items a shape can show: one 32-bit mask.
enum tagShapeLabel : unsigned {
    SL_NONE = 0,
    SL_PERIMETER = 0x1,
    SL_AREA = 0x2,
    SL_AXES = 0x4,
    SL_LENGTH = 0x8,
    SL_POSITION = 0x10,
    SL_ANGLE = 0x20,
    SL_DISTANCE = 0x40,
    SL_DIAMETER = 0x80,
    SL_LENGTH_WIDTH = 0x100,
};

// The kind of one label line.
enum eLabel : int {
    LB_PERIMETER = 0,
    LB_AREA = 1,
    LB_LONGAXIS = 2,
    LB_SHORTAXIS = 3,
    LB_LENGTH = 4,
    LB_POSITION = 5,
    LB_ANGLE = 6,
    LB_DISTANCE = 7,
    LB_DIAMETER = 8,
    LB_WIDTH = 9,
};

// Arrow-key and tool-bar move directions.
enum eDirection : int {
    DIR_LEFT = 1,
    DIR_RIGHT = 2,
    DIR_UP = 3,
    DIR_DOWN = 4,
};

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

// The kind of cell that shows one column of the measurement table.
enum eItemType : int {
    IT_VISIBLE = 0,
    IT_LOCK = 1,
    IT_LABEL = 2,
    IT_PENWIDTH = 3,
    IT_COLOR = 4,
    IT_PENSTYLE = 5,
    IT_LINEEDIT = 6, // text edited in place
    IT_TEXTEDIT = 7, // text edited in a dialog
    IT_NUMBER = 8,
    IT_POINT = 9,
};

// Line style of a shape, stored as its number.
enum ePenStyle : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
};

// The measurement tool bar's tools (the main window turns them into modes and edits).
enum eActType : int {
    ACT_SELECT = 0,
    ACT_POINT = 1,
    ACT_ANGLE = 2,
    ACT_4PTANGLE = 3,
    ACT_ARROW = 4,
    ACT_ARBLINE = 5,
    ACT_HLINE = 6,
    ACT_VLINE = 7,
    ACT_PARALLEL = 8,
    ACT_TWOPARALLELS = 9,
    ACT_VERTICAL = 10,
    ACT_4PTVERTICAL = 11,
    ACT_ARC = 12,
    ACT_CURVE = 13,
    ACT_RECT = 14,
    ACT_ELLIPSE = 15,
    ACT_CIRCLE = 16,
    ACT_2PTCIRCLE = 17,
    ACT_3PTCIRCLE = 18,
    ACT_TWOCIRCLES = 19,
    ACT_3PTTWOCIRCLES = 20,
    ACT_ANNULUS = 21,
    ACT_POLYGON = 22,
    ACT_TEXT = 23,
    ACT_MOVE_LEFT = 28,
    ACT_MOVE_RIGHT = 29,
    ACT_MOVE_UP = 30,
    ACT_MOVE_DOWN = 31,
    ACT_DELETE = 32,
};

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

// One shape as a row of the measurement table and the CSV export. Coordinates and lengths are in the
// current unit, areas in its square, angles in degrees; a negative number is a quantity the shape
// does not measure.
struct tagShapeItem {
    int index = -1;
    eShapeType type = ST_RECT;
    QString name;
    bool visible = false;
    bool lock = false;
    int width = 0;
    ePenStyle style = PS_SOLID;
    QColor lineColor;
    QColor fontColor;
    unsigned availLabels = 0;
    unsigned showLabels = 0;
    QString text;
    QPointF center;
    QPointF start;
    QPointF end;
    QString length;
    double angle = 0.0;
    double diameter = 0.0;
    double perimeter = 0.0;
    double area = 0.0;
    double distance = 0.0;
    double fWidth = 0.0;
};

Q_DECLARE_METATYPE(eMMsg)
Q_DECLARE_METATYPE(Calibration)
