#pragma once

// Label lines shared by the measuring shapes: line 0 sits just above the label root, each further line
// one label height higher; each line is one label kind with its number (0, or 1 and 2 for shapes with
// two of a kind).

#include "measure/obshape.h"

#include <QList>
#include <QRectF>

struct LabelLine {
    eLabel kind;
    int n;
};

// The bounding rectangle, widened to whole pixels, of the lines; empty without lines.
QRectF labelBounds(const ObShape& s, const QList<LabelLine>& lines);
// Draws the lines in the label colour with a solid pen of width 1, left-aligned and vertically centred.
void paintLabels(const ObShape& s, QPainter& painter, const QList<LabelLine>& lines);
