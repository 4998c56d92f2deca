#pragma once

#include <QSpinBox>

// The spin box of a stage parameter with a range: a press into its text shows the range as a tip.
class RangeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit RangeSpinBox(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
