#pragma once

// Enumerations shared by the views, their canvases and the auxiliary rectangles.

#include <QMetaType>

// What a tab shows; returned by ObView::viewType().
enum eViewType : int {
    eVideoView = 0, // live camera image
    eImageView = 1, // a still image (opened or captured)
    eProView = 2,   // a stitching or depth-of-field job
};

// Where a point lies on an auxiliary rectangle: on one of its eight handles, inside it, or nowhere.
enum ePOS : int {
    POS_NONE = -1,
    POS_INSIDE = 0,
    POS_TOPLEFT = 1,
    POS_TOP = 2,
    POS_TOPRIGHT = 3,
    POS_LEFT = 4,
    POS_RIGHT = 5,
    POS_BOTTOMLEFT = 6,
    POS_BOTTOM = 7,
    POS_BOTTOMRIGHT = 8,
};

// The rectangles the live view shows over the picture.
enum eAuxRectType : int {
    AUX_WB = 1,       // white-balance area
    AUX_BB = 2,       // black-balance area
    AUX_AE = 3,       // automatic-exposure area
    AUX_FOCUS = 4,    // focus area (moved by clicking, never dragged)
    AUX_ROI = 5,      // area saved as region of interest
    AUX_CLASSIFY = 6, // classification area (kept hidden)
};

Q_DECLARE_METATYPE(eViewType)
Q_DECLARE_METATYPE(eAuxRectType)
Q_DECLARE_METATYPE(ePOS)
