#pragma once

// A countdown in whole seconds that accepts itself at zero: shown while the camera asks the user to
// wait.

#include <QDialog>

class QLabel;
class QTimer;

class ObTimerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ObTimerDialog(QWidget* parent);

    // Shows seconds and counts down one per period (1000 ms unless a test sets another).
    void startTimer(const int& seconds);
    void setPeriod(int milliseconds) { m_period = milliseconds; }
    int count() const { return m_count; }
    QLabel* countLabel() const { return m_pCountLabel; }

public slots:
    void onTimeout();

private:
    int m_count = 0;
    int m_period = 1000;
    QLabel* m_pCountLabel = nullptr;
    QTimer* m_pTimer = nullptr;
};
