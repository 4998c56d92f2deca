#pragma once

// The item widgets inside the shape property cells (ObMeasureItem): the visibility and lock buttons,
// the line-width, colour, line-style and label boxes, the text/number field that turns into an
// editor, and the point field. Each reports a change through its own signal.

#include "measure/measuretypes.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

class QLineEdit;

// A flat button that flips a selected flag when clicked.
class CButtonItem : public QPushButton {
    Q_OBJECT
public:
    CButtonItem(bool selected, QWidget* parent = nullptr);
    virtual void setSelected(const bool& selected) { m_bSelected = selected; }
    bool isSelected() const { return m_bSelected; }

signals:
    void buttonStateDidChange();

public slots:
    void onClicked();

protected:
    bool m_bSelected = false;
};

class VisibleItem : public CButtonItem {
    Q_OBJECT
public:
    VisibleItem(bool selected, QWidget* parent = nullptr);
    void setSelected(const bool& selected) override;
};

class LockItem : public CButtonItem {
    Q_OBJECT
public:
    LockItem(bool selected, QWidget* parent = nullptr);
    void setSelected(const bool& selected) override;
};

// Line width 0..8.
class PenWidthItem : public QSpinBox {
    Q_OBJECT
public:
    PenWidthItem(int width, QWidget* parent = nullptr);
signals:
    void penWidthDidChange();
};

// One of 21 named colours, shown as colour swatches.
class PenColorItem : public QComboBox {
    Q_OBJECT
public:
    PenColorItem(const QColor& colour, QWidget* parent = nullptr);
    // The entry of the first listed colour with the same red, green and blue; 0 ("red") when none.
    int getColorFromQColor(const QColor& colour) const;
    void setPenColor(const QColor& colour);
    QColor currentColor() const;
    static const QStringList& colorNames();
signals:
    void penColorDidChange();
};

class PenStyleItem : public QComboBox {
    Q_OBJECT
public:
    PenStyleItem(ePenStyle style, QWidget* parent = nullptr);
signals:
    void penStyleDidChange();
};

// The label choice: "None", "All support", then one entry per supported label bit, highest first.
class LabelItem : public QComboBox {
    Q_OBJECT
public:
    explicit LabelItem(QWidget* parent = nullptr);
    void setShapeLabel(unsigned label);
    void setShowLabel(unsigned label);
    unsigned supportLabel() const { return m_support; }
    unsigned showLabel() const { return m_show; }
    // The choice bits in entry order and the text of each.
    static const QList<unsigned>& choiceBits();
    static QString choiceText(unsigned bit);

signals:
    void labelStatesDidChange();

public slots:
    void onCurrentIndexChanged(int index);

private:
    // The bit of entry k >= 2, 0 for other entries.
    unsigned entryBit(int index) const;

    unsigned m_support = 0;
    unsigned m_show = 0;
};

// A text or number shown as a label; "--" for a missing value. Editable fields of types 6 and 8 edit
// in place through a hidden line edit, type 7 through TextEditDialog.
class InfoBaseItem : public QLabel {
    Q_OBJECT
public:
    InfoBaseItem(eItemType type, QWidget* parent = nullptr);
    void setString(const QString& text);
    void setNumber(double number);
    void setEditState(bool editing);
    void setEditable(bool editable) { m_bEditable = editable; }
    void setLocked(bool locked) { m_bLocked = locked; }
    bool isEditable() const { return m_bEditable; }
    bool isLocked() const { return m_bLocked; }
    const QString& stringValue() const { return m_text; }
    double numberValue() const { return m_number; }
    QLineEdit* lineEdit() const { return m_edit; }

signals:
    void contentDidChange();

public slots:
    void onEditingFinish();

private:
    eItemType m_type;
    bool m_bEditable = false;
    bool m_bLocked = false;
    QLineEdit* m_edit;
    QString m_text;
    double m_number = -1.0;
};

// A point "(x,y)"; (0, 0) shows a single "--".
class InfoPointItem : public QWidget {
    Q_OBJECT
public:
    explicit InfoPointItem(QWidget* parent = nullptr);
    // Shows the point, (0, 0) included.
    void setPoint(const QPointF& point);
    // Shows "--": the shape has no such point.
    void setNone();
    const QPointF& point() const { return m_point; }
    InfoBaseItem* xPart() const { return m_x; }
    InfoBaseItem* yPart() const { return m_y; }
    // Wide enough for both coordinates whole, also before the cell is first shown (a layout counts
    // only parts already shown).
    QSize sizeHint() const override;

signals:
    void pointChannged();

public slots:
    void onBaseContentChanged();

private:
    QPointF m_point;
    InfoBaseItem* m_x;
    InfoBaseItem* m_y;
    QLabel* m_open;
    QLabel* m_comma;
    QLabel* m_close;
};
