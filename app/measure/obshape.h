#pragma once

// The base of every measuring and annotation shape: the points in image pixels, the derived point
// lists, the resize handles, the cached hit region, the label (offset, font, items shown), the name,
// pen and colours, and the visible, locked and selected flags. Lengths are pixels, areas square
// pixels, angles degrees; only the label texts and the table row convert to the current unit. A
// quantity a shape does not measure is -1.

#include "measure/measuretypes.h"

#include <QFont>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QString>

class QPainter;

class ObShape {
public:
    explicit ObShape(eShapeType type);
    // A copy of the common members; the label font starts at the application font and the saved
    // point list empty.
    explicit ObShape(const ObShape* other);
    virtual ~ObShape();
    ObShape(const ObShape&) = delete;
    ObShape& operator=(const ObShape&) = delete;

    virtual bool isMoved(const QPointF& p);
    virtual bool isResized(const QPointF& p) const;
    virtual void moveDiff(const QPointF& d);
    virtual void setPt(int i, const QPointF& p);
    virtual QRectF getDrawRect() const;
    virtual QList<QRectF> getResizeRects();
    virtual QRectF getLabelUpdateRect() const;
    virtual QPointF getLabelRoot() const;
    virtual QPointF getDistPt(int i) const;
    virtual QRegion getUpdateRegion(int margin) const = 0;
    virtual double getLength() const;
    virtual double getWidth() const;
    virtual QPointF getStartPt() const;
    virtual QPointF getEndPt() const;
    virtual QPointF getCenterPt() const;
    virtual QString getText() const;
    virtual void setText(const QString& text);
    virtual void updateExternShape();
    virtual void updateDistPts();
    virtual double getAngle() const;
    virtual double getLongAxis() const;
    virtual double getShortAxis() const;
    virtual double getDiameter() const;
    virtual double getDiameter2() const;
    virtual double getPerimeter() const;
    virtual double getArea() const;
    virtual double getLength2() const;
    virtual double getDistance() const;
    virtual void paintShapePrivate(QPainter& painter) const = 0;
    virtual QPointF getPosition() const;

    QPointF getPt(int i) const;
    QPointF getExternPt(int i) const;
    void popBackPt();
    // The base setPt whatever the kind's own rules: restores a stored point list exactly.
    void restorePt(int i, const QPointF& p) { ObShape::setPt(i, p); }
    void backupPts();
    QRectF handleRect(const QPointF& p) const;
    int getResizeHandleIndex(const QPointF& p) const;
    bool isLabelMoved(const QPointF& p) const;
    void adjustLabel();
    void hFlip();
    void vFlip();
    QRegion lineRegion(const QPointF& a, const QPointF& b, int m) const;
    // The regions of a band polygon and of an elliptic ring (outer minus inner), cut to the presented
    // image grown by the margin m before they are made: their cost grows with their height, and an
    // outline may reach far beyond the image (a circle through nearly collinear points, the stray
    // coordinates of a stored block). Inside the image they are the plain regions.
    static QRegion boundedPolygonRegion(const QPolygonF& polygon, int m);
    static QRegion boundedEllipseRing(const QRect& outer, const QRect& inner, int m);
    // The union of lineRegion(Pi, Pi+1, m) along the points (and Pn-1 to P0 when closed): the outline
    // region of a polygon or curve, whose point count has no bound of its own (a stored block holds
    // hundreds). While the bands span at most kExactPathRows image rows in all it is that union, merged
    // pairwise so that its cost grows with the rows and not with their square; beyond that the rows are
    // taken in slabs of equal height, each band's part of a slab widened to the slab's full rows, so
    // that no outline costs more than about kExactPathRows rectangles whatever its points. That region
    // holds the exact one and exceeds it by at most a slab's height along each band.
    QRegion pathRegion(bool closed, int m) const;
    static constexpr int kExactPathRows = 1 << 16;
    QRectF getLabelRect(const QString& text, int line) const;
    QString getLabelText(eLabel l, int n) const;
    QString getLabelName(eLabel l) const;
    QString getLabelValue(eLabel l, int n) const;
    QPen getPen() const;
    void paintShape(QPainter& painter);
    void paintFocusRect(QPainter& painter);
    void getInfo(const int& index, tagShapeItem* item) const;

    // The units-per-pixel ratio of the current resolution and unit (1 without a resolution).
    static double currentUnitRatio();

    eShapeType type() const { return m_type; }
    int ptCount() const { return m_pts.size(); }
    const QList<QPointF>& pts() const { return m_pts; }
    const QList<QPointF>& savedPts() const { return m_savedPts; }
    const QList<QPointF>& externPts() const { return m_externPts; }
    const QList<QRectF>& handles() const { return m_handles; }
    const QFont& labelFont() const { return m_font; }

    QString m_name;
    ePenStyle m_style = PS_SOLID;
    bool m_bRegionStale = true;
    bool m_bVisible = true;
    bool m_bLocked = false;
    bool m_bSelected = true;
    int m_width = 0;
    QPointF m_labelOffset;
    unsigned m_availLabels = 0;
    unsigned m_showLabels = 0;
    QColor m_lineColor;
    QColor m_fontColor;

    static double m_fW;      // width of the presented image: bound of moves, labels and flips
    static double m_fH;      // height of the presented image
    static QPointF m_offset; // painting offset of handle squares and the label frame

protected:
    eShapeType m_type;
    QFont m_font;
    QList<QPointF> m_savedPts;
    QRegion m_region;
    QList<QPointF> m_pts;
    QList<QPointF> m_distPts;
    QList<QPointF> m_externPts;
    QList<QRectF> m_handles;
};
