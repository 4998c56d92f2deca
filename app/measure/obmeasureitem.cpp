/*
 * Wraps the editor of one property kind so that the table and the dialogs can treat all cells
 * alike. The constructor creates the widget that fits m_type and forwards that widget's change
 * signal as contentChanged(). From then on m_type is the only record of what m_item really is:
 * setContent() and getContent() check it before they cast, and do nothing for a value of another
 * kind. Text, number and the remaining kinds share InfoBaseItem, reached through base(), while a
 * point has an x and a y part.
 */
#include "obmeasureitem.h"

#include "measure/obitemwidgets.h"

#include <QHBoxLayout>

ObMeasureItem::ObMeasureItem(eItemType type, QWidget* parent) : QWidget(parent), m_type(type) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (type) {
    case IT_VISIBLE: {
        auto* w = new VisibleItem(true, this);
        connect(w, &CButtonItem::buttonStateDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    case IT_LOCK: {
        auto* w = new LockItem(false, this);
        connect(w, &CButtonItem::buttonStateDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    case IT_LABEL: {
        auto* w = new LabelItem(this);
        connect(w, &LabelItem::labelStatesDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    case IT_PENWIDTH: {
        auto* w = new PenWidthItem(0, this);
        connect(w, &PenWidthItem::penWidthDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    case IT_COLOR: {
        auto* w = new PenColorItem(QColor("red"), this);
        connect(w, &PenColorItem::penColorDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    case IT_PENSTYLE: {
        auto* w = new PenStyleItem(PS_SOLID, this);
        connect(w, &PenStyleItem::penStyleDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    case IT_POINT: {
        auto* w = new InfoPointItem(this);
        connect(w, &InfoPointItem::pointChannged, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    // Takes the kinds without a widget of their own. A kind handled here must satisfy isBase(),
    // and one with its own case must not, because base() casts on that answer alone.
    default: {
        auto* w = new InfoBaseItem(type, this);
        connect(w, &InfoBaseItem::contentDidChange, this, &ObMeasureItem::contentChanged);
        m_item = w;
        break;
    }
    }
    layout->addWidget(m_item);
    setMinimumWidth(minimumWidthOf(type));
}

// Takes the larger width and the larger height of the layout's hint and the item's own;
// ObMeasureInfo widens its columns by the result.
QSize ObMeasureItem::sizeHint() const {
    const QSize laidOut = QWidget::sizeHint();
    return m_item ? laidOut.expandedTo(m_item->sizeHint()) : laidOut;
}

// Used both for the cell itself and for the table's columns, so that a column does not start
// narrower than its cells.
int ObMeasureItem::minimumWidthOf(eItemType type) {
    switch (type) {
    case IT_VISIBLE:
    case IT_LOCK:
        return 60;
    case IT_LABEL:
    case IT_PENWIDTH:
    case IT_COLOR:
    case IT_PENSTYLE:
        return 90;
    case IT_POINT:
        return 140;
    default:
        return 100;
    }
}

InfoBaseItem* ObMeasureItem::base() const {
    return isBase() ? static_cast<InfoBaseItem*>(m_item) : nullptr;
}

InfoPointItem* ObMeasureItem::point() const {
    return m_type == IT_POINT ? static_cast<InfoPointItem*>(m_item) : nullptr;
}

void ObMeasureItem::setLock(const bool& lock) {
    m_bLock = lock;
    // The lock cell records the state but stays enabled; otherwise a locked shape could not be
    // unlocked from its own row.
    if (m_type == IT_LOCK) return;
    if (InfoBaseItem* b = base()) {
        b->setLocked(lock);
    } else if (InfoPointItem* p = point()) {
        p->xPart()->setLocked(lock);
        p->yPart()->setLocked(lock);
    } else {
        // These kinds have no separate locked state: this call and setEditable() set the same
        // enabled flag, so the later one decides.
        m_item->setEnabled(!lock);
    }
}

void ObMeasureItem::setEditable(const bool& editable) {
    m_bEditable = editable;
    if (InfoBaseItem* b = base()) {
        b->setEditable(editable);
    } else if (InfoPointItem* p = point()) {
        p->xPart()->setEditable(editable);
        p->yPart()->setEditable(editable);
    } else {
        m_item->setEnabled(editable);
    }
}

void ObMeasureItem::setContent(const bool& value) {
    if (m_type == IT_VISIBLE || m_type == IT_LOCK) static_cast<CButtonItem*>(m_item)->setSelected(value);
}

void ObMeasureItem::setContent(const int& value) {
    if (m_type == IT_PENWIDTH) static_cast<PenWidthItem*>(m_item)->setValue(value);
}

void ObMeasureItem::setContent(const tagShapeLabel& value) {
    if (m_type == IT_LABEL) static_cast<LabelItem*>(m_item)->setShowLabel(value);
}

void ObMeasureItem::setContent(const QColor& value) {
    if (m_type == IT_COLOR) static_cast<PenColorItem*>(m_item)->setPenColor(value);
}

void ObMeasureItem::setContent(const ePenStyle& value) {
    // The item's entries must stand in the order of ePenStyle, since the enum value is used as the
    // index here and the index is read back as the enum in getContent().
    if (m_type == IT_PENSTYLE) static_cast<PenStyleItem*>(m_item)->setCurrentIndex(value);
}

void ObMeasureItem::setContent(const QString& value) {
    // base() is not null here, because both kinds satisfy isBase().
    if (m_type == IT_LINEEDIT || m_type == IT_TEXTEDIT) base()->setString(value);
}

void ObMeasureItem::setContent(const double& value) {
    if (m_type == IT_NUMBER) base()->setNumber(value);
}

void ObMeasureItem::setContent(const QPointF& value) {
    if (InfoPointItem* p = point()) p->setPoint(value);
}

void ObMeasureItem::setNoPoint() {
    if (InfoPointItem* p = point()) p->setNone();
}

void ObMeasureItem::getContent(bool& value) const {
    if (m_type == IT_VISIBLE || m_type == IT_LOCK) value = static_cast<CButtonItem*>(m_item)->isSelected();
}

void ObMeasureItem::getContent(int& value) const {
    if (m_type == IT_PENWIDTH) value = static_cast<PenWidthItem*>(m_item)->value();
}

void ObMeasureItem::getContent(tagShapeLabel& value) const {
    if (m_type == IT_LABEL) value = tagShapeLabel(static_cast<LabelItem*>(m_item)->showLabel());
}

void ObMeasureItem::getContent(QColor& value) const {
    if (m_type == IT_COLOR) value = static_cast<PenColorItem*>(m_item)->currentColor();
}

void ObMeasureItem::getContent(ePenStyle& value) const {
    if (m_type == IT_PENSTYLE) value = ePenStyle(static_cast<PenStyleItem*>(m_item)->currentIndex());
}

void ObMeasureItem::getContent(QString& value) const {
    if (m_type == IT_LINEEDIT || m_type == IT_TEXTEDIT) value = base()->stringValue();
}

void ObMeasureItem::getContent(double& value) const {
    if (m_type == IT_NUMBER) value = base()->numberValue();
}

void ObMeasureItem::getContent(QPointF& value) const {
    if (InfoPointItem* p = point()) value = p->point();
}

void ObMeasureItem::setLabelContent(const tagShapeLabel& label) {
    if (m_type == IT_LABEL) static_cast<LabelItem*>(m_item)->setShapeLabel(label);
}

// Kinds that are neither a point nor based on InfoBaseItem ignore the call. In a point item 140
// wide, x = 69 edits the x part and x = 70 the y part.
void ObMeasureItem::beginEdit(QPoint pos) {
    if (InfoBaseItem* b = base()) {
        b->setEditState(true);
    } else if (InfoPointItem* p = point()) {
        (pos.x() < p->width() / 2 ? p->xPart() : p->yPart())->setEditState(true);
    }
}
