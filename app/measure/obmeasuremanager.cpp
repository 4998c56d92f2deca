/*
 * Keeps a list of measurement shapes, turns mouse input into new or changed ones and records
 * changes for undo. Methods starting with an underscore change a shape or the list at once and
 * post a message; their namesakes without it push a command on m_undoStack, which executes it on
 * the spot. A drawing runs from pressDraw() through mouseMove() and fixNextPoint() to
 * finishDrawing(), sharing m_drawState, m_clickCount and m_drawing. Leaving m_shapes does not
 * delete a shape: undo steps hold it through retainShape() until releaseShape() gives back the
 * last hold.
 */
#include "obmeasuremanager.h"

#include "measure/obcalibshapes.h"
#include "measure/obcommand.h"
#include "measure/obmeasurehost.h"
#include "measure/obmeasureutils.h"
#include "measure/obshape.h"
#include "measure/obshapefactory.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>

#include <cmath>

// Keys held: 1 for Ctrl, 2 for Shift. The table's key handlers set it and pressSelect() reads it;
// one variable serves every manager and table.
int g_iMulti = 0;

namespace {

// The drawing modes with a fixed number of points: the kind made and the points that complete it.
struct DrawMode {
    eMMode mode;
    eShapeType type;
    int points;
};
constexpr DrawMode kDrawModes[] = {
    {MM_RECT, ST_RECT, 2},
    {MM_ELLIPSE, ST_ELLIPSE, 2},
    {MM_HLINE, ST_HLINE, 2},
    {MM_VLINE, ST_VLINE, 2},
    {MM_ARBLINE, ST_ARBLINE, 2},
    {MM_ARROW, ST_ARROW, 2},
    {MM_ANGLE, ST_ANGLE, 3},
    {MM_4PTANGLE, ST_4PTANGLE, 4},
    {MM_PARALLEL, ST_PARALLEL, 4},
    {MM_TWOPARALLELS, ST_TWOPARALLELS, 8},
    {MM_CIRCLE, ST_CIRCLE, 2},
    {MM_2PTCIRCLE, ST_2PTCIRCLE, 2},
    {MM_3PTCIRCLE, ST_3PTCIRCLE, 3},
    {MM_ANNULUS, ST_ANNULUS, 3},
    {MM_TWOCIRCLES, ST_TWOCIRCLES, 4},
    {MM_3PTTWOCIRCLES, ST_3PTTWOCIRCLES, 6},
    {MM_ARC, ST_ARC, 3},
    {MM_TEXT, ST_TEXT, 2},
    {MM_VERTICAL, ST_VERTICAL, 3},
    {MM_4PTVERTICAL, ST_4PTVERTICAL, 4},
};

// Null for a mode without a fixed number of points; pressDraw() deals with polygon, curve and
// point before it asks.
const DrawMode* drawMode(eMMode m) {
    for (const DrawMode& d : kDrawModes)
        if (d.mode == m) return &d;
    return nullptr;
}

bool isBoxKind(eShapeType t) {
    return t == ST_RECT || t == ST_ELLIPSE || t == ST_TEXT;
}

// A box whose two corners share a column or a row: no width or no height to show anything in.
bool isFlatBox(const ObShape& s) {
    const QPointF d = s.getPt(1) - s.getPt(0);
    return s.ptCount() < 2 || d.x() == 0 || d.y() == 0;
}

void setAccepted(QMouseEvent* e, bool accepted) {
    if (e) e->setAccepted(accepted);
}

// Where the pointer is in the widget's units: the distance a drag must cover is counted there, at any
// zoom. Without an event, the image point stands in.
QPointF pointerPos(const QMouseEvent* e, const QPointF& p) {
    return e ? e->localPos() : p;
}

} // namespace

ObMeasureManager::ObMeasureManager() : m_undoStack(new QUndoStack(this)) {}

ObMeasureManager::~ObMeasureManager() {
    // The commands hand their shapes back as they go: the stack first, while the manager is whole.
    delete m_undoStack;
    m_undoStack = nullptr;
    m_curShape = nullptr;
    for (int i = m_shapes.size() - 1; i >= 0; --i) {
        // Taken out of m_held before the deletion, so that qDeleteAll() below does not delete it
        // again.
        m_held.remove(m_shapes[i]);
        delete m_shapes[i];
    }
    m_shapes.clear();
    delete m_calibration;
    m_calibration = nullptr;
    // Shapes that only undo commands held have been released with the stack; nothing else remains.
    qDeleteAll(m_held);
}

bool ObMeasureManager::isEditable(const ObShape* s) const {
    return s && s->m_bSelected && !s->m_bLocked && s->m_bVisible;
}

// Only the selection marks go. m_curShape stays, and callers that want no current shape reset it
// themselves.
void ObMeasureManager::clearFocus() {
    for (ObShape* s : m_shapes) s->m_bSelected = false;
    if (m_calibration) m_calibration->m_bSelected = false;
}

// s must not be null. Making the current shape current again changes nothing, so other selected
// shapes stay selected and a group can be dragged by its current member.
void ObMeasureManager::makeCurrent(ObShape* s) {
    if (s == m_curShape) return;
    clearFocus();
    m_curShape = s;
    s->m_bSelected = true;
    post(MMSG_CURRENT);
}

void ObMeasureManager::currentToLast() {
    if (!m_shapes.isEmpty()) {
        makeCurrent(m_shapes.last());
    } else {
        clearFocus();
        m_curShape = nullptr;
        post(MMSG_CURRENT);
    }
}

// Numbers by count among the listed shapes whose kind has the same short code: with two of them
// present the new name ends in 3. The shape to be named must not be in the list yet, or it would
// count itself.
QString ObMeasureManager::assignDftName(eShapeType t) const {
    const QString code = typeToShortString(t);
    int n = 1;
    for (const ObShape* s : m_shapes)
        if (typeToShortString(s->type()) == code) ++n;
    return QStringLiteral("%1%2").arg(code).arg(n);
}

// An index inside the list inserts before that place, while -1 or one past the end appends. index
// is then set to the real position, so the message names the right row: appended to four shapes,
// the new one is reported as 4.
void ObMeasureManager::_addShape(ObShape* s, int index) {
    if (!s) return;
    adopt(s);
    if (s->m_name.isNull()) s->m_name = assignDftName(s->type());
    if (index >= 0 && index < m_shapes.size()) {
        m_shapes.insert(index, s);
    } else {
        m_shapes.append(s);
        index = m_shapes.size() - 1;
    }
    makeCurrent(s);
    post(MMSG_INSERTED, index);
}

void ObMeasureManager::_rmShape(ObShape* s) {
    if (!s) return;
    if (s == m_drawing) endDrawing();
    const int i = m_shapes.indexOf(s);
    if (i >= 0) m_shapes.removeAt(i);
    post(MMSG_REMOVED, i);
    if (m_curShape == s) m_curShape = nullptr;
    currentToLast();
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_rmShape(QList<int> indexes) {
    if (indexes.isEmpty()) return;
    // Runs from the back because the indexes must ascend and each refers to the list before any
    // removal. For 1 and 3, taking 1 first would turn the old 3 into 2 and remove the wrong shape.
    for (int k = indexes.size() - 1; k >= 0; --k) {
        const int index = indexes[k];
        if (index >= 0 && index < m_shapes.size()) {
            if (m_drawing == m_shapes[index]) endDrawing();
            if (m_curShape == m_shapes[index]) m_curShape = nullptr;
            m_shapes.removeAt(index);
        }
        post(MMSG_REMOVED, index);
    }
    currentToLast();
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_addAllShapes(const QList<ObShape*>& shapes) {
    if (shapes.isEmpty()) return;
    m_shapes.clear();
    // One at a time, so that a shape without a name (the stored block keeps none) is named as a new
    // shape drawn in its place would be: its code and 1 + the shapes before it sharing the code.
    for (ObShape* s : shapes) {
        if (s->m_name.isNull()) s->m_name = assignDftName(s->type());
        m_shapes.append(s);
    }
    // The messages start once the whole list is in place, so a receiver that looks up a shape by
    // its index finds it.
    for (int i = 0; i < m_shapes.size(); ++i) {
        adopt(m_shapes[i]);
        post(MMSG_INSERTED, i);
    }
    makeCurrent(m_shapes.last());
}

void ObMeasureManager::_rmAllShapes() {
    if (m_drawing) endDrawing();
    m_shapes.clear();
    clearFocus();
    m_curShape = nullptr;
    post(MMSG_CURRENT);
    // Here -1 stands for every row, as it does in ObMeasureInfo::rmShapeItem().
    post(MMSG_REMOVED, -1);
    post(MMSG_SHAPES_CHANGED);
}

// This setter and the underscore ones after it record nothing: a change that must be undoable goes
// through a command.
void ObMeasureManager::_setVisible(ObShape* s, const bool& visible) {
    if (!s) return;
    s->m_bVisible = visible;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setLock(ObShape* s, const bool& lock) {
    if (!s) return;
    s->m_bLocked = lock;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setName(ObShape* s, const QString& name) {
    if (!s) return;
    s->m_name = name;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setColor(ObShape* s, const QColor& color) {
    if (!s) return;
    s->m_lineColor = color;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setWidth(ObShape* s, const int& width) {
    if (!s) return;
    s->m_width = width;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setStyle(ObShape* s, const ePenStyle& style) {
    if (!s || s->m_style == style) return;
    s->m_style = style;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setFontColor(ObShape* s, const QColor& color) {
    if (!s) return;
    s->m_fontColor = color;
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setText(ObShape* s, const QString& text) {
    if (!s || text == s->getText()) return;
    s->setText(text);
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setLabelDiff(ObShape* s, const QPointF& diff) {
    if (!s) return;
    s->m_labelOffset = diff;
    post(MMSG_SHAPES_CHANGED);
}

// An index equal to ptCount() adds a point. Drawing relies on this: the pointer's position is
// written at m_clickCount, first as a new point and then over itself until a click fixes it.
void ObMeasureManager::_setPt(ObShape* s, int i, const QPointF& p) {
    if (!s) return;
    // Only an existing point is compared: a new point at the image origin is still placed.
    if (i < s->ptCount() && p == s->getPt(i)) return; // QPointF compares fuzzily
    s->setPt(i, p);
    s->adjustLabel();
    post(MMSG_SHAPES_CHANGED);
}

// The handles run along the side of point 0 (0, 1, 2), then the two middles (3, 4), then the side
// of point 1 (5, 6, 7). Handle 2 joins the x of point 0 with the y of point 1: dragging it to (5,
// 60) turns (10, 10)-(50, 40) into (5, 10)-(50, 60). The corners may cross; they are not sorted
// again.
void ObMeasureManager::_resize(ObShape* s, int k, const QPointF& p) {
    if (!s) return;
    const QPointF p0 = s->getPt(0), p1 = s->getPt(1);
    switch (k) {
    case 0:
        s->setPt(0, p);
        break;
    case 1:
        s->setPt(0, QPointF(p.x(), p0.y()));
        break;
    case 2:
        s->setPt(0, QPointF(p.x(), p0.y()));
        s->setPt(1, QPointF(p1.x(), p.y()));
        break;
    case 3:
        s->setPt(0, QPointF(p0.x(), p.y()));
        break;
    case 4:
        s->setPt(1, QPointF(p1.x(), p.y()));
        break;
    case 5:
        s->setPt(0, QPointF(p0.x(), p.y()));
        s->setPt(1, QPointF(p.x(), p1.y()));
        break;
    case 6:
        s->setPt(1, QPointF(p.x(), p1.y()));
        break;
    case 7:
        s->setPt(1, p);
        break;
    default:
        break;
    }
    s->adjustLabel();
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::_setPts(ObShape* s, const QList<QPointF>& pts) {
    if (!s) return;
    // The horizontal and vertical lines take only one coordinate of an existing point through setPt;
    // an undone move must give them back both.
    const bool constrained = s->type() == ST_HLINE || s->type() == ST_VLINE;
    for (int i = 0; i < pts.size(); ++i) {
        if (constrained)
            s->restorePt(i, pts[i]);
        else
            s->setPt(i, pts[i]);
    }
    if (isEditable(s)) s->m_bRegionStale = true;
    post(MMSG_SHAPES_CHANGED);
}

// An unchanged name pushes nothing, which keeps empty steps out of the history; setColor(),
// setFontColor() and setText() do likewise.
void ObMeasureManager::setName(ObShape* s, const QString& name) {
    if (!s || !m_undoStack || name == s->m_name) return;
    m_undoStack->push(new SetNameCommand(this, s, name));
}

void ObMeasureManager::setColor(ObShape* s, const QColor& color) {
    if (!s || !m_undoStack || color == s->m_lineColor) return;
    m_undoStack->push(new SetColorCommand(this, s, color));
}

void ObMeasureManager::setFontColor(ObShape* s, const QColor& color) {
    if (!s || !m_undoStack || color == s->m_fontColor) return;
    m_undoStack->push(new SetFontColorCommand(this, s, color));
}

void ObMeasureManager::setText(ObShape* s, const QString& text) {
    if (!s || !m_undoStack || text == s->getText()) return;
    m_undoStack->push(new SetTextCommand(this, s, text));
}

// The callers here pass the points where the shape already stands, so they must run backupPts()
// before their first change to keep the old ones. For the same reason no comparison is made.
void ObMeasureManager::setPts(ObShape* s, const QList<QPointF>& pts) {
    if (!s || !m_undoStack) return;
    m_undoStack->push(new SetPtsCommand(this, s, pts));
}

void ObMeasureManager::rmShape() {
    if (!m_undoStack) return;
    ObShape* drawn = unfinishedShape();
    QList<ObShape*> shapes;
    for (ObShape* s : m_shapes)
        if (s->m_bSelected && s != m_calibration && s != drawn) shapes.append(s);
    // A selected shape being drawn goes as another tool drops it: a step would bring it back half drawn
    // as a finished shape. The others' places are counted once it is gone.
    if (drawn && drawn->m_bSelected) {
        dropUnfinished();
        if (shapes.isEmpty()) return;
    }
    // Gathered in list order, so the indexes ascend as _rmShape(QList<int>) needs.
    QList<int> indexes;
    for (ObShape* s : shapes) indexes.append(m_shapes.indexOf(s));
    m_undoStack->push(new RemoveShapeCommand(this, shapes, indexes));
}

void ObMeasureManager::rmAllShapes() {
    // The shape being drawn goes without a step, as in rmShape.
    dropUnfinished();
    if (m_shapes.isEmpty() || !m_undoStack) return;
    m_undoStack->push(new RemoveAllShapesCommand(this, m_shapes));
}

void ObMeasureManager::move(eDirection d, int step) {
    QPointF offset;
    switch (d) {
    case DIR_LEFT:
        offset = QPointF(-step, 0);
        break;
    case DIR_RIGHT:
        offset = QPointF(step, 0);
        break;
    case DIR_UP:
        offset = QPointF(0, -step);
        break;
    case DIR_DOWN:
        offset = QPointF(0, step);
        break;
    default:
        return;
    }
    // The group opens at the first editable shape: with nothing selected no empty step is left,
    // and three selected shapes are undone together.
    bool macro = false;
    // The loop runs over a copy because setPts() executes commands while it is under way.
    for (ObShape* s : QList<ObShape*>(m_shapes)) {
        if (!isEditable(s)) continue;
        if (!macro && m_undoStack) {
            m_undoStack->beginMacro(QStringLiteral("update pts"));
            macro = true;
        }
        s->backupPts();
        s->moveDiff(offset);
        post(MMSG_SHAPES_CHANGED);
        setPts(s, s->pts());
    }
    if (macro) m_undoStack->endMacro();
}

// Applies an edited record as one undo step. Properties that did not change add no command to it,
// but the points always do. Points in the record are in the chosen unit and are divided by r, the
// units per pixel, to become image pixels.
void ObMeasureManager::updateShapeWithInfo(const tagShapeItem& item) {
    if (item.index < 0 || item.index >= m_shapes.size() || !m_undoStack) return;
    ObShape* s = m_shapes[item.index];
    if (!s) return;
    makeCurrent(s);
    m_undoStack->beginMacro(QStringLiteral("update info"));
    if (item.visible != s->m_bVisible) m_undoStack->push(new SetVisibleCommand(this, s, item.visible));
    if (item.lock != s->m_bLocked) m_undoStack->push(new SetLockCommand(this, s, item.lock));
    setName(s, item.name);
    s->m_showLabels = item.showLabels;
    if (item.width != s->m_width) m_undoStack->push(new SetWidthCommand(this, s, item.width));
    setColor(s, item.lineColor);
    if (item.style != s->m_style) m_undoStack->push(new SetStyleCommand(this, s, item.style));
    setFontColor(s, item.fontColor);
    setText(s, item.text);
    s->backupPts();
    ObMeasureHost& host = ObMeasureHost::instance();
    const double r = px2UnitRatio(host.getResolution(), host.getUnit());
    // QPointF::isNull() is true at (0, 0), so an end there counts as not given, and then neither
    // end is set.
    if (!item.start.isNull() && !item.end.isNull()) {
        _setPt(s, 0, item.start / r);
        _setPt(s, 1, item.end / r);
    }
    const QPointF c = s->getCenterPt();
    if (!item.center.isNull()) {
        // The centre comes after the ends, as a shift of the whole shape. At r = 0.5 a wanted
        // centre of (60, 40) is pixel (120, 80); from (100, 50) the shape moves by (20, 30).
        s->moveDiff(item.center / r - c);
        post(MMSG_SHAPES_CHANGED);
    }
    setPts(s, s->pts());
    m_undoStack->endMacro();
}

// length is in unit and becomes pixels through the ratio: 50 at 0.5 units per pixel makes a bar of
// 100 pixels.
void ObMeasureManager::setScaleBar(float length, eUnit unit) {
    const double ratio = px2UnitRatio(ObMeasureHost::instance().getResolution(), unit);
    auto* bar = new ObScaleBar();
    bar->setLength(length / ratio);
    bar->setUnitRatio(ratio);
    bar->setPt(0, QPointF(ObShape::m_fW / 2, ObShape::m_fH / 2));
    if (!m_undoStack) {
        delete bar;
        return;
    }
    m_undoStack->push(new AddShapeCommand(this, bar));
}

// The removal step is destroyed with the rest of the history straight away; that gives up the last
// holds and so deletes the shapes.
void ObMeasureManager::reSetMMager() {
    rmAllShapes();
    if (m_undoStack) m_undoStack->clear();
}

void ObMeasureManager::rmBurntShapes() {
    if (!m_undoStack) return;
    QList<ObShape*> burnt;
    QList<int> indexes;
    for (int i = 0; i < m_shapes.size(); ++i) {
        if (m_shapes[i] == unfinishedShape()) continue;
        burnt.append(m_shapes[i]);
        indexes.append(i);
    }
    // The step holds the burnt shapes until the history goes with them.
    if (!burnt.isEmpty()) m_undoStack->push(new RemoveShapeCommand(this, burnt, indexes));
    // Clearing also destroys the add of a shape still being drawn. The shape lives on because
    // releaseShape() spares what is listed, and finishDrawing() records its add anew.
    m_undoStack->clear();
}

void ObMeasureManager::rmAllObjects() {
    if (m_drawing) endDrawing();
    m_curShape = nullptr;
    delete m_calibration;
    m_calibration = nullptr;
    // The history refers to the shapes deleted here: it goes with them.
    if (m_undoStack) m_undoStack->clear();
    // Emptied only after the history: while the shapes are listed, releaseShape() leaves them
    // alone, so the loop below deletes each once. The other way round it would meet shapes already
    // deleted.
    const QList<ObShape*> shapes = m_shapes;
    m_shapes.clear();
    for (ObShape* s : shapes) {
        m_held.remove(s);
        delete s;
    }
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::retainShape(ObShape* s) {
    // The calibration line is the manager's own: an edit step naming it takes no hold.
    if (!s || s == m_calibration) return;
    adopt(s);
    ++m_holds[s];
}

// Gives back one hold; with two, the first call only counts down to 1. Once none is left, the
// shape is deleted unless it is listed, is the calibration line or is no longer in m_held. These
// tests compare the pointer and do not look into the shape.
void ObMeasureManager::releaseShape(ObShape* s) {
    if (!s) return;
    auto it = m_holds.find(s);
    if (it != m_holds.end() && --it.value() > 0) return;
    if (it != m_holds.end()) m_holds.erase(it);
    if (m_shapes.contains(s) || s == m_calibration || !m_held.contains(s)) return;
    m_held.remove(s);
    if (m_curShape == s) m_curShape = nullptr;
    delete s;
}

void ObMeasureManager::addExifShapes(const QList<ObShape*>& shapes) {
    _addAllShapes(shapes);
}

void ObMeasureManager::setCurShape(ObShape* s) {
    if (s) {
        makeCurrent(s);
        return;
    }
    clearFocus();
    m_curShape = nullptr;
    post(MMSG_CURRENT);
}

// An index outside the list falls back to the current shape. Mind the overload below: a bool as
// second argument says whether the old selection is kept, while an int is the other end of a
// range.
void ObMeasureManager::choseShape(const int& i, const bool& keep) {
    if (!keep) clearFocus();
    ObShape* s = (i >= 0 && i < m_shapes.size()) ? m_shapes[i] : m_curShape;
    if (s) {
        m_curShape = s;
        s->m_bSelected = true;
    }
    post(MMSG_SHAPES_CHANGED);
}

// Both ends are included and may come in either order. An index past the list selects the current
// shape, and a negative end just clears the marks, without a message.
void ObMeasureManager::choseShape(const int& a, const int& b) {
    clearFocus();
    if (a < 0 || b < 0) return;
    for (int i = std::min(a, b); i <= std::max(a, b); ++i) {
        ObShape* s = i < m_shapes.size() ? m_shapes[i] : m_curShape;
        if (s) s->m_bSelected = true;
    }
    post(MMSG_SHAPES_CHANGED);
}

int ObMeasureManager::indexOf(ObShape* s) const {
    return m_shapes.indexOf(s);
}

void ObMeasureManager::updateAll() {
    post(MMSG_SHAPES_CHANGED, 0);
}

void ObMeasureManager::hFlip() {
    for (ObShape* s : m_shapes) s->hFlip();
    if (m_calibration) m_calibration->hFlip();
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::vFlip() {
    for (ObShape* s : m_shapes) s->vFlip();
    if (m_calibration) m_calibration->vFlip();
    post(MMSG_SHAPES_CHANGED);
}

void ObMeasureManager::updateScaleBar() {
    post(MMSG_SCALEBAR);
}

void ObMeasureManager::updateScaleBarShape() {
    ObMeasureHost& host = ObMeasureHost::instance();
    const double r = px2UnitRatio(host.getResolution(), host.getUnit());
    for (ObShape* s : m_shapes) {
        if (s->type() != ST_SCALEBAR) continue;
        auto* bar = static_cast<ObScaleBar*>(s);
        // A bar restored without its ratio adopts the one now in use and keeps its pixel length.
        const double old = bar->unitRatio() > 0 ? bar->unitRatio() : r;
        // Keeps the real length, not the pixels: 200 pixels at 0.5 units per pixel are 100 units,
        // which take 400 pixels at 0.25.
        bar->setLength(bar->length() * old / r);
        bar->setUnitRatio(r);
        bar->updateExternShape();
        bar->m_bRegionStale = true;
    }
}

void ObMeasureManager::enableCalibration(bool on) {
    if (on) {
        if (!m_calibration) m_calibration = new ObCalibrationShape();
        ObMeasureHost& host = ObMeasureHost::instance();
        const double w = host.width2Image();
        const QPointF c = host.center2Image();
        // Half the line's length: a visible width of 1000 gives 300 to each side of the centre, 60
        // % of the width in all.
        const int h = static_cast<int>(0.3 * w);
        m_calibration->setPt(0, QPointF(c.x() - h, c.y()));
        m_calibration->setPt(1, QPointF(c.x() + h, c.y()));
        makeCurrent(m_calibration);
        return;
    }
    if (m_curShape == m_calibration) m_curShape = nullptr;
    delete m_calibration;
    m_calibration = nullptr;
    // clearFocus() writes to m_calibration when it is set, so that pointer must be null by now.
    clearFocus();
    m_curShape = nullptr;
    post(MMSG_CURRENT);
}

// out receives copies, apart from the manager's own shapes; what it held before is dropped without
// being deleted. A shape still being drawn is left out.
void ObMeasureManager::getShapeList(QList<ObShape*>& out) const {
    out.clear();
    for (const ObShape* s : finishedShapes()) {
        if (ObShape* copy = ObShapeFactory::copyShape(s)) out.append(copy);
    }
}

QList<ObShape*> ObMeasureManager::finishedShapes() const {
    QList<ObShape*> out = m_shapes;
    if (ObShape* s = unfinishedShape()) out.removeOne(s);
    return out;
}

// Tells whether a drawing is under way, which the mouse, undo and removal paths depend on.
// m_drawing is looked up in the list because only a listed shape may be drawn further.
ObShape* ObMeasureManager::unfinishedShape() const {
    if (m_drawState != 1 || m_mode == MM_SELECT || !m_drawing) return nullptr;
    return m_shapes.contains(m_drawing) ? m_drawing : nullptr;
}

// Searches the executed steps from the newest back; undone ones start at index() and are passed
// over. An add inside a macro is not seen, because command() gives just the outer step.
AddShapeCommand* ObMeasureManager::addStepOf(const ObShape* s) const {
    if (!m_undoStack) return nullptr;
    for (int i = m_undoStack->index() - 1; i >= 0; --i) {
        const auto* add = dynamic_cast<const AddShapeCommand*>(m_undoStack->command(i));
        // The stack hands its commands out read-only; the command itself is not const.
        if (add && add->shape() == s) return const_cast<AddShapeCommand*>(add);
    }
    return nullptr;
}

bool ObMeasureManager::isLastStep(const QUndoCommand* c) const {
    return c && m_undoStack && m_undoStack->index() > 0 &&
           m_undoStack->command(m_undoStack->index() - 1) == c;
}

void ObMeasureManager::dropUnfinished() {
    ObShape* s = unfinishedShape();
    if (!s) {
        endDrawing();
        return;
    }
    AddShapeCommand* add = addStepOf(s);
    if (isLastStep(add)) {
        // Undoing the add of the shape being drawn ends the drawing and deletes the step.
        m_undoStack->undo();
        return;
    }
    // A save cleared the history after the first press, or other steps followed the add: the shape
    // leaves the list here, which ends the drawing. Its add, when still recorded, goes unexecuted
    // when undo or redo reaches it.
    if (add) add->setObsolete(true);
    _rmShape(s);
    // A step that still holds the shape deletes it later through releaseShape(); without one it
    // must go here.
    if (!m_holds.contains(s)) {
        m_held.remove(s);
        delete s;
    }
}

// While a shape is being drawn, undo takes that shape away and leaves the other steps alone.
void ObMeasureManager::undo() {
    if (unfinishedShape())
        dropUnfinished();
    else if (m_undoStack)
        m_undoStack->undo();
}

void ObMeasureManager::finishDrawing() {
    // Read before endDrawing(), which clears the state that unfinishedShape() looks at.
    ObShape* s = unfinishedShape();
    endDrawing();
    // Its add went with a save that cleared the history while it was drawn: recorded now, so that the
    // view holds it as unsaved and undo takes it out as any other drawn shape.
    if (s && m_undoStack && !addStepOf(s)) m_undoStack->push(new AddShapeCommand(this, s));
}

void ObMeasureManager::endDrawing() {
    // State 2, which setMeasureMode() gives to the two MM_NODRAW modes, is kept.
    if (m_drawState == 1) m_drawState = 0;
    m_clickCount = 0;
    m_drawing = nullptr;
}

// Each record is made with the shape's place in the list. A shape still being drawn is included,
// unlike in getShapeList().
void ObMeasureManager::getShapeItemList(QList<tagShapeItem>& out) const {
    out.clear();
    for (int i = 0; i < m_shapes.size(); ++i) {
        if (!m_shapes[i]) continue;
        tagShapeItem item;
        m_shapes[i]->getInfo(i, &item);
        out.append(item);
    }
}

// Painted first, the calibration line lies beneath the shapes. Its length is sent with each
// painting, which keeps a display of it in step while the line is dragged.
void ObMeasureManager::paint(QPainter& painter) {
    if (m_calibration) {
        m_calibration->paintShape(painter);
        emit calibrationLengthChanged(m_calibration->getLength());
    }
    for (ObShape* s : m_shapes) s->paintShape(painter);
}

// ---- drawing and editing with the mouse ----

void ObMeasureManager::setMeasureMode(eMMode mode) {
    // A shape left half drawn would be listed, saved and reopened as a wrong measurement.
    dropUnfinished();
    // Set after the drop, since unfinishedShape() finds nothing once the mode is MM_SELECT and the
    // half-drawn shape would stay.
    m_mode = mode;
    m_clickCount = 0;
    m_drawState = (mode == MM_NODRAW_23 || mode == MM_NODRAW_24) ? 2 : 0;
    if (mode == MM_SELECT) post(MMSG_SELECT_MODE);
}

void ObMeasureManager::backToSelect() {
    m_mode = MM_SELECT;
    endDrawing();
    m_drawState = 0;
    post(MMSG_SELECT_MODE);
}

// The calibration line goes first, then list order decides: where shapes overlap, the earliest
// listed is taken. A label counts as part of its shape.
ObShape* ObMeasureManager::grabbedShape(const QPointF& p) {
    if (m_calibration && m_calibration->isMoved(p)) return m_calibration;
    for (ObShape* s : m_shapes)
        if (s->isMoved(p) || s->isLabelMoved(p)) return s;
    return nullptr;
}

// Without an event the press counts as the left button. Right presses act but are handed on
// unaccepted; left presses in a mode outside the accepted numbers are handed on without effect.
void ObMeasureManager::mousePress(QMouseEvent* e, const QPointF& p) {
    const Qt::MouseButton button = e ? e->button() : Qt::LeftButton;
    if (button == Qt::RightButton) {
        setAccepted(e, false);
        pressRight();
        return;
    }
    if (button != Qt::LeftButton) return;
    const int m = static_cast<int>(m_mode);
    if (m < 1 || m > 26 || m == 23 || m == 24) {
        setAccepted(e, false);
        return;
    }
    setAccepted(e, true);
    // Kept in widget units for mouseRelease(), which tells a click from a drag by it.
    m_pressPos = pointerPos(e, p);
    if (m_mode == MM_SELECT)
        pressSelect(p);
    else
        pressDraw(p);
}

// A handle of the current shape takes precedence over any shape beneath the pointer, and a press
// on empty ground clears the selection. Otherwise the shape is added with Ctrl or made current
// without, and the flags set here tell mouseMove() what to drag.
void ObMeasureManager::pressSelect(const QPointF& p) {
    if (m_curShape && m_curShape->isResized(p)) {
        m_bResizing = true;
        m_handleIndex = m_curShape->getResizeHandleIndex(p);
    } else {
        ObShape* g = grabbedShape(p);
        if (!g) {
            clearFocus();
            m_curShape = nullptr;
            post(MMSG_CURRENT);
            m_moveAnchor = m_labelAnchor = p;
            return;
        }
        if (g_iMulti & 1) {
            const int i = m_shapes.indexOf(g);
            if (i >= 0) {
                m_curShape = g;
                g->m_bSelected = true;
            } else if (m_curShape) {
                m_curShape->m_bSelected = true;
            }
            post(MMSG_SHAPES_CHANGED);
            post(MMSG_SELECTION_ADD, i);
        } else {
            makeCurrent(g);
        }
        // Looked up over all shapes. Both can become true, and mouseMove() then moves the label.
        bool onLabel = false;
        bool onBody = m_calibration && m_calibration->isMoved(p);
        for (ObShape* s : m_shapes) {
            if (s->isLabelMoved(p)) onLabel = true;
            if (s->isMoved(p)) onBody = true;
        }
        if (onLabel) {
            m_bLabelMoving = true;
            m_savedLabelOffset = g->m_labelOffset;
        }
        if (onBody) m_bMoving = true;
    }
    // The old points must be kept before the first move, and for all editable shapes, because a
    // body drag moves the whole selection.
    if (m_bResizing || m_bMoving) {
        for (ObShape* s : m_shapes)
            if (isEditable(s)) s->backupPts();
    }
    m_moveAnchor = m_labelAnchor = p;
}

// A polygon takes points until a right press, a curve is started here and fed by mouseMove(), a
// point is whole with one press, and the modes of kDrawModes count up to their number of points.
void ObMeasureManager::pressDraw(const QPointF& p) {
    if (m_mode == MM_POLYGON || m_mode == MM_CURVE) {
        if (m_mode == MM_POLYGON && m_drawState == 2) {
            m_clickCount = 0;
            return;
        }
        if (m_mode == MM_POLYGON && m_drawState == 1) {
            if (ObShape* s = unfinishedShape()) {
                // Overwrites the point that followed the pointer. After the first click
                // m_clickCount is 1: moves write point 1, the second click fixes it and raises the
                // count to 2.
                _setPt(s, m_clickCount, p);
                ++m_clickCount;
            }
            return;
        }
        ObShape* s = ObShapeFactory::createShape(m_mode == MM_POLYGON ? ST_POLYGON : ST_CURVE);
        if (!s) return;
        _setPt(s, m_clickCount, p);
        ++m_clickCount;
        // State and shape are set before the push, because push() executes the add at once and
        // unfinishedShape() must already know the shape as half drawn.
        m_drawState = 1;
        m_drawing = s;
        m_undoStack->push(new AddShapeCommand(this, s));
        return;
    }
    if (m_mode == MM_POINT) {
        ObShape* s = ObShapeFactory::createShape(ST_POINT);
        if (!s) return;
        _setPt(s, 0, p);
        m_undoStack->push(new AddShapeCommand(this, s));
        return;
    }
    const DrawMode* d = drawMode(m_mode);
    if (!d) return;
    if (m_drawState == 0) {
        ObShape* s = ObShapeFactory::createShape(d->type);
        if (!s) return;
        _setPt(s, m_clickCount, p);
        ++m_clickCount;
        m_drawState = 1;
        m_drawing = s;
        m_undoStack->push(new AddShapeCommand(this, s));
    } else if (m_drawState == 1) {
        fixNextPoint(d->type, d->points, p);
    }
}

// Fixes the point under way, after a press or at the end of a drag. For an angle of 3 points the
// first press made the shape and count 1; the next two raise it to 3, and the drawing is finished.
void ObMeasureManager::fixNextPoint(eShapeType type, int points, const QPointF& p) {
    ObShape* s = unfinishedShape();
    if (s) {
        _setPt(s, m_clickCount, p);
        ++m_clickCount;
    }
    if (m_clickCount != points) return;
    // A text box without area shows no text: a click that did not open a box is no shape.
    if (type == ST_TEXT && s && isFlatBox(*s)) {
        dropUnfinished();
        return;
    }
    if (type == ST_TEXT && s) {
        QString text;
        const int result = ObMeasureHost::instance().runTextEditDialog(text);
        if (result == 1) {
            if (text != s->getText()) {
                // Set without a step of its own, so one undo takes back the box together with its
                // text.
                s->setText(text);
                post(MMSG_SHAPES_CHANGED);
            }
        } else if (result == 0) {
            // The box leaves the list; its step stays for redo when it is the last one (the box is
            // whole: its drawing ends first, so the undo keeps the step).
            if (isLastStep(addStepOf(s))) {
                endDrawing();
                m_undoStack->undo();
            } else {
                dropUnfinished();
            }
            return;
        }
    }
    finishDrawing();
}

// While selecting, a right press clears the selection. A polygon under way is finished; in the
// modes numbered further down a shape under way is dropped and the tool stays. With nothing under
// way the tool is left for MM_SELECT.
void ObMeasureManager::pressRight() {
    const int m = static_cast<int>(m_mode);
    if (m_mode == MM_SELECT) {
        clearFocus();
        m_curShape = nullptr;
        post(MMSG_CURRENT);
        return;
    }
    if (m_mode == MM_POLYGON) {
        if (m_drawState != 0) {
            // Only the point that follows the pointer goes: it exists once the pointer moved after
            // the last click; the clicked corners all stay.
            ObShape* s = unfinishedShape();
            if (s && s->ptCount() > m_clickCount) {
                // Three clicks and a move make four points against a count of 3, so the fourth
                // goes.
                s->popBackPt();
                post(MMSG_SHAPES_CHANGED);
            }
            finishDrawing();
            return;
        }
        m_clickCount = 0;
        backToSelect();
        return;
    }
    const bool drawingMode =
        m == 2 || m == 3 || (m >= 5 && m <= 9) || (m >= 11 && m <= 22) || m == 25 || m == 26;
    if (drawingMode && unfinishedShape()) {
        dropUnfinished();
        return;
    }
    backToSelect();
}

void ObMeasureManager::mouseMove(const QPointF& p) {
    setMeasureCursor(p);
    // The point not yet fixed follows the pointer on the shape being drawn, also when a row chosen in
    // the table made another shape current; the free curve gains a point.
    if (ObShape* s = unfinishedShape()) {
        if (!s->m_bVisible || s->m_bLocked) return;
        _setPt(s, m_clickCount, p);
        // Each move fixes its point and opens the next: press, move, move gives points 0, 1 and 2
        // and a count of 3.
        if (m_mode == MM_CURVE) ++m_clickCount;
        return;
    }
    if (m_mode != MM_SELECT || !isEditable(m_curShape)) return;
    // Set only by a move, so a press and release without one records no step.
    m_bGeometryDragged = m_bMoving || m_bResizing;
    m_bLabelDragged = m_bLabelMoving;
    if (m_bResizing) {
        const eShapeType t = m_curShape->type();
        if (isBoxKind(t))
            _resize(m_curShape, m_handleIndex, p);
        else if (t != ST_POINT && t != ST_CURVE && t != ST_CROSSHLINE && t != ST_CROSSVLINE)
            _setPt(m_curShape, m_handleIndex, p);
    } else if (m_bLabelMoving) {
        // The anchor advances with each move, so d is the way since the last one: from (10, 10) to
        // (13, 12) and on to (14, 12) gives (3, 2) and then (1, 0).
        const QPointF d = p - m_labelAnchor;
        m_labelAnchor = p;
        m_curShape->m_labelOffset += d;
        m_curShape->adjustLabel();
        post(MMSG_SHAPES_CHANGED);
    } else if (m_bMoving) {
        const QPointF d = p - m_moveAnchor;
        m_moveAnchor = p;
        if (m_calibration) {
            m_calibration->moveDiff(d);
            post(MMSG_SHAPES_CHANGED);
        }
        for (ObShape* s : m_shapes) {
            if (!isEditable(s)) continue;
            s->moveDiff(d);
            post(MMSG_SHAPES_CHANGED);
        }
    }
}

// Ends what the press began: a curve is finished or dropped, a dragged two-point shape gets its
// second point, and a drag in MM_SELECT becomes undo steps. The shapes already stand where they
// were dragged, so the steps record the result.
void ObMeasureManager::mouseRelease(QMouseEvent* e, const QPointF& p) {
    if (m_mode == MM_CURVE) {
        // A click without a drag leaves a curve of no length: no shape.
        if (unfinishedShape() && !(unfinishedShape()->getLength() > 0))
            dropUnfinished();
        else
            finishDrawing();
        setAccepted(e, false);
        setMeasureCursor(p);
        return;
    }
    setAccepted(e, true);
    // A press, drag and release draws a two-point shape's extent: the release fixes its second point as
    // a second press does. A release where the press was (a click) leaves that point following the
    // pointer, for click, move, click.
    const DrawMode* d = drawMode(m_mode);
    // With a drag distance of 10, a release 6 to the right and 5 below the press counts 11 and
    // fixes the point; 4 and 5 count 9 and do not.
    if (d && d->points == 2 && m_drawState == 1 && m_clickCount == 1 &&
        (pointerPos(e, p) - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        fixNextPoint(d->type, d->points, p);
    if (m_mode == MM_SELECT) {
        if (m_bMoving) {
            for (ObShape* s : m_shapes)
                if (isEditable(s)) s->m_bRegionStale = true;
            if (isEditable(m_calibration)) m_calibration->m_bRegionStale = true;
        }
        if (m_curShape && m_bGeometryDragged) {
            if (m_calibration) {
                for (int i = 0; i < m_calibration->ptCount(); ++i)
                    m_calibration->setPt(i, m_calibration->getPt(i));
                if (isEditable(m_calibration)) m_calibration->m_bRegionStale = true;
                post(MMSG_SHAPES_CHANGED);
            }
            bool macro = false;
            for (ObShape* s : QList<ObShape*>(m_shapes)) {
                if (!isEditable(s)) continue;
                if (!macro) {
                    m_undoStack->beginMacro(QStringLiteral("update pts"));
                    macro = true;
                }
                setPts(s, s->pts());
            }
            if (macro) m_undoStack->endMacro();
        }
        if (m_curShape && m_bLabelDragged && m_undoStack)
            m_undoStack->push(new SetLabelDiffCommand(this, m_curShape, m_curShape->m_labelOffset));
        m_savedLabelOffset = QPointF(0, 0);
        // Cleared last, since the blocks above decide by these flags.
        m_bMoving = m_bResizing = m_bLabelMoving = m_bGeometryDragged = m_bLabelDragged = false;
        m_handleIndex = -1;
    }
    setMeasureCursor(p);
}

// Returns true only when the dialog was accepted; the calibration line is left out. The default
// runInfoDialog() keeps the record's index, by which updateShapeWithInfo() finds the shape again.
bool ObMeasureManager::mouseDoubleClick(QMouseEvent* e, const QPointF& p) {
    if (m_mode != MM_SELECT) return false;
    setAccepted(e, true);
    ObShape* g = grabbedShape(p);
    if (!g || g == m_calibration) return false;
    tagShapeItem item;
    g->getInfo(m_shapes.indexOf(g), &item);
    if (ObMeasureHost::instance().runInfoDialog(item) != 1) return false;
    updateShapeWithInfo(item);
    return true;
}

int ObMeasureManager::getCursor(ObShape* s, const QPointF& p) const {
    if (!s || !isBoxKind(s->type())) return 9;
    const QPointF p0 = s->getPt(0), p1 = s->getPt(1);
    // True when the corners lie on the other diagonal, as after dragging one past the other. (50,
    // 10) and (10, 40) give -30 * 40 < 0, so handle 0 gets 7 instead of 8.
    const bool d = (p0.y() - p1.y()) * (p0.x() - p1.x()) < 0;
    switch (s->getResizeHandleIndex(p)) {
    case 0:
    case 7:
        return d ? 7 : 8;
    case 1:
    case 6:
        return 6;
    case 2:
    case 5:
        return d ? 8 : 7;
    case 3:
    case 4:
        return 5;
    default:
        return 9;
    }
}

// Goes from the most specific place to the least: a handle of the current shape, a label, a body,
// empty ground. Outside MM_SELECT one cursor serves the whole image.
void ObMeasureManager::setMeasureCursor(const QPointF& p) {
    if (m_mode != MM_SELECT) {
        post(MMSG_CURSOR, 2, 2);
        return;
    }
    // During a move the handles that pass under the pointer do not change the cursor.
    if (!m_bMoving && !m_bLabelMoving) {
        if ((m_curShape && m_curShape->isResized(p)) || m_bResizing) {
            post(MMSG_CURSOR, 2, getCursor(m_curShape, p));
            return;
        }
    }
    if (m_bResizing) {
        post(MMSG_CURSOR, 1, 3);
        return;
    }
    if (!m_bMoving) {
        bool onLabel = m_bLabelMoving;
        for (ObShape* s : m_shapes)
            if (!onLabel && s->isLabelMoved(p)) onLabel = true;
        if (onLabel) {
            post(MMSG_CURSOR, 1, 5);
            return;
        }
    } else if (m_bLabelMoving) {
        post(MMSG_CURSOR, 1, 3);
        return;
    }
    bool onBody = m_bMoving || (m_calibration && m_calibration->isMoved(p));
    for (ObShape* s : m_shapes)
        if (!onBody && s->isMoved(p)) onBody = true;
    post(MMSG_CURSOR, 1, onBody ? 4 : 3);
}
