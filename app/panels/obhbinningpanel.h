#pragma once

#include "panels/obpanel.h"

class QComboBox;

// The hardware binning value and method, from lists of names that the camera supplies.
class ObHBinningPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObHBinningPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void clearComBox();
    // A null name is ignored.
    void addValueList(const char* name);
    // The method names "Skip", "Average" and "Add" are shown translated, others as they are; a null
    // name is ignored.
    void addMethodList(const char* name);
    // Nothing selected in either box.
    void initComBox();
    void setHBinning(int valueIndex, int methodIndex);

    QComboBox* valueBox() const { return m_pValueBox; }
    QComboBox* methodBox() const { return m_pMethodBox; }

signals:
    void curHBinningChanged(int valueIndex, int methodIndex);

public slots:
    void curValueChanged(int index);
    void curMethodChanged(int index);

private:
    QWidget* m_pParent;
    QComboBox* m_pMethodBox = nullptr;
    QComboBox* m_pValueBox = nullptr;
};
