#pragma once

// One property cell of the measurement table, the shape information dialog and the defaults page:
// the item widget of one eItemType, typed access to its value, and one change signal for all kinds.

#include "measure/measuretypes.h"

#include <QWidget>

class InfoBaseItem;
class InfoPointItem;

class ObMeasureItem : public QWidget {
    Q_OBJECT
public:
    ObMeasureItem(eItemType type, QWidget* parent = nullptr);

    eItemType type() const { return m_type; }
    QWidget* itemWidget() const { return m_item; }
    // The item's own size hint, also before the cell is first shown.
    QSize sizeHint() const override;
    // The minimum cell width of a kind.
    static int minimumWidthOf(eItemType type);

    // A locked cell refuses editing (the lock cell itself stays usable).
    void setLock(const bool& lock);
    void setEditable(const bool& editable);
    bool isLocked() const { return m_bLock; }
    bool isEditable() const { return m_bEditable; }

    // Each overload acts only on the kinds that hold that value; the others leave it untouched.
    void setContent(const bool& value);
    void setContent(const int& value);
    void setContent(const tagShapeLabel& value);
    void setContent(const QColor& value);
    void setContent(const ePenStyle& value);
    void setContent(const QString& value);
    void setContent(const double& value);
    void setContent(const QPointF& value);
    // A point cell of a shape without that point: "--".
    void setNoPoint();
    void getContent(bool& value) const;
    void getContent(int& value) const;
    void getContent(tagShapeLabel& value) const;
    void getContent(QColor& value) const;
    void getContent(ePenStyle& value) const;
    void getContent(QString& value) const;
    void getContent(double& value) const;
    void getContent(QPointF& value) const;
    // The label cell's supported set; set it before the shown set.
    void setLabelContent(const tagShapeLabel& label);
    // Starts editing at pos (relative to the cell); the point cell edits the coordinate under pos.
    void beginEdit(QPoint pos);

signals:
    void contentChanged();

private:
    bool isBase() const {
        return m_type == IT_LINEEDIT || m_type == IT_TEXTEDIT || m_type == IT_NUMBER || m_type > IT_POINT;
    }
    InfoBaseItem* base() const;
    InfoPointItem* point() const;

    eItemType m_type;
    QWidget* m_item = nullptr;
    bool m_bLock = false;
    bool m_bEditable = false;
};
