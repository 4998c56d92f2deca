#pragma once

// One rectangle over the live image that tells the camera which part of the picture to use (white
// balance, black balance, automatic exposure, focus, region of interest). It keeps its area in image
// pixels, draws itself with its label and status text, finds the handle under the pointer, and moves
// or resizes within fixed margins while the user drags, reporting each change by signal.

#include "shell/core/viewtypes.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QRect>

class QPainter;
class QWidget;

class ObAuxRect : public QObject {
    Q_OBJECT
public:
    ObAuxRect(const QString& label, const QColor& color, eAuxRectType type, QWidget* parent);

    // Draws the rectangle when shown; the painter works in image pixels and draws image point p at
    // p - origin.
    void paint(QPainter& painter, const QPoint& origin);
    void drawCornerRect(QPainter& painter, const QRect& rect);
    // The handle under an image point (5 image pixels of tolerance).
    ePOS getPosType(QPointF point, const QRect& rect) const;

    QRect getAuxRect() const { return m_rect; }
    void setAuxRect(const QRect& rect) { m_rect = rect; }
    bool isHidden() const { return m_bHidden; }
    void setHidden(bool hidden) { m_bHidden = hidden; }
    bool isResizable() const { return m_bResizable; }
    eAuxRectType type() const { return m_type; }
    QString label() const { return m_label; }
    QString info() const { return m_info; }
    void setInfo(const QString& text) { m_info = text; }
    void setInfoColors(const QHash<QString, QColor>& colors) { m_infoColors = colors; }
    int dragHandle() const { return m_drag; }

    // Remembers the handle under the point for a drag; true when there is one and the rectangle shows.
    bool hasFocus(const QPointF& point);
    ePOS mouseHover(const QPointF& point) const;
    void mousePress(const QPointF& point);
    void mouseMove(const QPointF& point);
    void updateRect(const QPointF& point);
    void mouseRelease();

    // Shared by all rectangles; the live canvas keeps them current.
    static double m_fScale;
    static int m_iMaxW;
    static int m_iMaxH;

signals:
    void sizeChanged(QRect newRect, eAuxRectType type);
    void sizeChangedFini(QRect newRect, eAuxRectType type);

private:
    eAuxRectType m_type;
    QString m_label;
    QString m_info;
    int m_drag = POS_NONE;
    bool m_bHidden = true;
    bool m_bResizable;
    QRect m_rect;
    QPointF m_lastPos{0, 0};
    QPen m_pen;
    QWidget* m_parent;
    QHash<QString, QColor> m_infoColors;
};
