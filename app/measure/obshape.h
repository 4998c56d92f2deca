#pragma once

// unfinished (APP-MEASURE): the measuring shapes are built with the measurement subsystem. This
// stand-in carries the class-wide values the canvases keep up to date and a paint hook.

#include <QPointF>

class QPainter;

class ObShape {
public:
    virtual ~ObShape();

    // Draws the shape in image pixels, shifted by m_offset.
    virtual void paintShape(QPainter& painter);

    static double m_fW;      // width of the presented image: bound of shape points
    static double m_fH;      // height of the presented image
    static QPointF m_offset; // painting offset of shapes (minus the canvas origin)
};
