/*
 * Measures and paints a shape's label lines from the same text and rectangle calls, so both agree
 * on where a line sits before the painting offset.
 */
#include "obshapelabels.h"

#include <QPainter>

QRectF labelBounds(const ObShape& s, const QList<LabelLine>& lines) {
    // A null rectangle adds nothing to a union, so the first line sets the bounds; a line from
    // 10.3 to 30.7 widens to 10 to 31.
    QRect bounds;
    for (int i = 0; i < lines.size(); ++i)
        bounds = bounds.united(s.getLabelRect(s.getLabelText(lines[i].kind, lines[i].n), i).toAlignedRect());
    return QRectF(bounds);
}

void paintLabels(const ObShape& s, QPainter& painter, const QList<LabelLine>& lines) {
    if (lines.isEmpty()) return;
    QPen pen(s.m_fontColor);
    pen.setWidth(1);
    painter.setPen(pen);
    for (int i = 0; i < lines.size(); ++i) {
        const QString text = s.getLabelText(lines[i].kind, lines[i].n);
        painter.drawText(s.getLabelRect(text, i).translated(ObShape::m_offset),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}
