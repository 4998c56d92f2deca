#pragma once

// Exact entry of an exposure time: minutes, seconds and milliseconds boxes as the upper limit needs,
// checked against the camera's range before it is accepted. Times are in the camera's unit
// (microseconds, or milliseconds for the cameras that count in them).

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QSpinBox;

class ObExpTimeEditDialog : public QDialog {
public:
    ObExpTimeEditDialog(long long current, long long minimum, long long maximum, bool milliseconds,
                        QWidget* parent);

    // The accepted time; the initial one until the user accepts another.
    long long resultTime() const { return m_result; }

    // A time as shown beside the boxes: "01m01s00ms", "02s500ms", "1.50ms" (64-bit: no overflow for
    // long maxima).
    static QString getExactTime(unsigned long long time, bool milliseconds);
    // The out-of-range text: the first "%s" takes the minimum, the second the maximum; no other
    // conversion of the translated pattern is read.
    static QString outOfRangeText(const QString& pattern, const QString& minimum, const QString& maximum);

    void onAccepted();

    QSpinBox* minutesBox() const { return m_pMinBox; }
    QSpinBox* secondsBox() const { return m_pSecBox; }
    QDoubleSpinBox* millisecondsBox() const { return m_pMsBox; }
    QLabel* rangeLabel() const { return m_pRangeLabel; }

protected:
    // Shows the refusal over the dialog (a modal message box).
    virtual void showOutOfRange(const QString& text);

private:
    long long m_result;
    long long m_minimum;
    long long m_maximum;
    bool m_bMs;
    QString m_minText;
    QString m_maxText;
    QSpinBox* m_pHourBox = nullptr;
    QSpinBox* m_pMinBox = nullptr;
    QSpinBox* m_pSecBox = nullptr;
    QDoubleSpinBox* m_pMsBox = nullptr;
    QLabel* m_pRangeLabel = nullptr;
};
