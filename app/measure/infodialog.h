#pragma once

// The shape information dialog: every property of one shape in one place (name, visibility, lock,
// label, text, points, measured values, appearance). The caller fills it, runs it modally and, when
// it ends accepted, takes the edited item back; OK without a change ends the run rejected.

#include "measure/measuretypes.h"

#include <QDialog>
#include <QStringList>

class InfoTable;
class PenColorItem;
class PenStyleItem;
class PenWidthItem;
class QCheckBox;
class QLabel;
class QLineEdit;

class InfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit InfoDialog(QWidget* parent = nullptr);

    void setShapeItem(const tagShapeItem& item);
    // The current item with the dialog's edits applied.
    tagShapeItem curShapeItem() const;

    InfoTable* table() const { return m_table; }
    QLineEdit* nameEdit() const { return m_nameEdit; }
    QCheckBox* visibleBox() const { return m_visibleBox; }
    QCheckBox* lockBox() const { return m_lockBox; }

public slots:
    void onLockBoxToggled(bool locked);
    void onAccepted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillTableItems(int firstRow, int column, const tagShapeItem& item);
    // Widens the value column (and the dialog) to its widest value, large coordinates included.
    void fitValueColumn();

    tagShapeItem m_item;
    QStringList m_titles;
    QLabel* m_typeLabel;
    QLineEdit* m_nameEdit;
    QCheckBox* m_visibleBox;
    QCheckBox* m_lockBox;
    InfoTable* m_table;
    PenWidthItem* m_widthBox;
    PenColorItem* m_colorBox;
    PenStyleItem* m_styleBox;
    PenColorItem* m_fontColorBox;
};
