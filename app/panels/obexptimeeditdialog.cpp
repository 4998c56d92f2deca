/*
 * Converts between a single count of time and the boxes the user edits. The constructor formats
 * the limits, splits the current time into box values and lays out the boxes that the maximum
 * calls for. On OK, onAccepted sums the boxes in microseconds, converts the sum to the camera's
 * unit and compares it with the limits. In range, the sum becomes the result and the dialog
 * closes; otherwise a message shows the limits and the dialog stays open.
 */
#include "obexptimeeditdialog.h"

#include "shell/core/buildconst.h"
#include "shell/core/dialogbuttons.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString text(const char* key) {
    // Without a loaded map the captions are empty rather than a null pointer being followed.
    return g_ml ? g_ml->value(key) : QString();
}

struct Split {
    unsigned min = 0, sec = 0, ms = 0, us = 0;
};

Split split(unsigned long long us) {
    Split s;
    formatTime(us, s.min, s.sec, s.ms, s.us);
    return s;
}

} // namespace

QString ObExpTimeEditDialog::getExactTime(unsigned long long time, bool milliseconds) {
    const Split s = split(milliseconds ? time * 1000ULL : time);
    const double d = s.ms + s.us / 1000.0;
    const float f = static_cast<float>(d);
    // Decides whether decimals are printed: 1500 microseconds give d = 1.5 and "1.50ms", while
    // 2500000 give d = 500 and "02s500ms". Zero counts as whole and prints "00ms". From one minute
    // on, the fraction is left out in either case.
    const bool whole = (s.ms == 0 && s.us == 0) || (d >= 1.0 && std::floor(f) == f);
    if (s.min) return QString::asprintf("%.2um%.2us%.2ums", s.min, s.sec, s.ms);
    if (s.sec)
        return whole ? QString::asprintf("%.2us%.2ums", s.sec, s.ms)
                     : QString::asprintf("%.2us%.2fms", s.sec, d);
    return whole ? QString::asprintf("%.2ums", s.ms) : QString::asprintf("%.2fms", d);
}

QString ObExpTimeEditDialog::outOfRangeText(const QString& pattern, const QString& minimum,
                                            const QString& maximum) {
    QString out = pattern;
    const QString values[] = {minimum, maximum};
    int from = 0;
    for (const QString& v : values) {
        const int at = out.indexOf("%s", from);
        if (at < 0) break;
        out.replace(at, 2, v);
        // Resumes behind the inserted value, so a "%s" inside it is not taken for the next
        // placeholder. "%s to %s" with 10ms and 20ms continues at index 4 and ends as "10ms to
        // 20ms".
        from = at + v.size();
    }
    return out;
}

ObExpTimeEditDialog::ObExpTimeEditDialog(long long current, long long minimum, long long maximum,
                                         bool milliseconds, QWidget* parent)
    : QDialog(parent), m_result(current), m_minimum(minimum), m_maximum(maximum), m_bMs(milliseconds) {
    setWindowTitle(text("ids_expti"));
    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint) |
                   Qt::WindowStaysOnTopHint);
    // A negative limit is shown as 0, since the unsigned cast would turn it into a huge time. The
    // members keep the limits as given, and onAccepted compares with those.
    m_minText = getExactTime(static_cast<unsigned long long>(qMax(0LL, minimum)), milliseconds);
    m_maxText = getExactTime(static_cast<unsigned long long>(qMax(0LL, maximum)), milliseconds);

    auto* caption = new QLabel(text("ids_range") + ":");
    m_pRangeLabel = new QLabel("[" + m_minText + "," + m_maxText + "]");
    m_pHourBox = new QSpinBox(this);
    m_pHourBox->setRange(0, 24);
    m_pHourBox->hide(); // never laid out: the hours stay 0
    m_pMinBox = new QSpinBox(this);
    m_pMinBox->setRange(0, 59);
    m_pSecBox = new QSpinBox(this);
    m_pSecBox->setRange(0, 59);
    m_pMsBox = new QDoubleSpinBox(this);
    // 1000 is allowed as well; onAccepted adds the boxes up, so it simply counts as one more
    // second.
    m_pMsBox->setRange(0, 1000);
    m_pMsBox->setSingleStep(0.01);
    m_pMsBox->setDecimals(2);
    for (QAbstractSpinBox* b :
         std::initializer_list<QAbstractSpinBox*>{m_pHourBox, m_pMinBox, m_pSecBox, m_pMsBox})
        b->setMinimumWidth(100);

    const Split cur =
        split(static_cast<unsigned long long>(qMax(0LL, current)) * (milliseconds ? 1000ULL : 1ULL));
    // The largest non-zero unit gets the focus with its text selected, ready to be overtyped.
    // Microseconds are carried into the last box only for times below one second.
    if (cur.min) {
        m_pMinBox->setValue(static_cast<int>(cur.min));
        m_pSecBox->setValue(static_cast<int>(cur.sec));
        m_pMsBox->setValue(cur.ms);
        m_pMinBox->selectAll();
        m_pMinBox->setFocus();
    } else if (cur.sec) {
        m_pSecBox->setValue(static_cast<int>(cur.sec));
        m_pMsBox->setValue(cur.ms);
        m_pSecBox->selectAll();
        m_pSecBox->setFocus();
    } else {
        m_pMsBox->setValue(cur.ms + cur.us / 1000.0);
        m_pMsBox->selectAll();
        m_pMsBox->setFocus();
    }

    const Split top =
        split(static_cast<unsigned long long>(qMax(0LL, maximum)) * (milliseconds ? 1000ULL : 1ULL));
    auto* grid = new QGridLayout;
    grid->setSpacing(5);
    // The layout follows the maximum, not the current time: a limit of 2000000 microseconds gives
    // seconds and milliseconds, one of 500000 milliseconds alone.
    if (top.min) {
        grid->addWidget(m_pMinBox, 0, 0);
        grid->addWidget(m_pSecBox, 0, 1);
        grid->addWidget(m_pMsBox, 0, 2);
        grid->addWidget(new QLabel("(min)"), 1, 0);
        grid->addWidget(new QLabel("(s)"), 1, 1);
        grid->addWidget(new QLabel("(ms)"), 1, 2);
    } else if (top.sec) {
        grid->addWidget(m_pSecBox, 0, 0);
        grid->addWidget(m_pMsBox, 0, 1);
        grid->addWidget(new QLabel("(s)"), 1, 0);
        grid->addWidget(new QLabel("(ms)"), 1, 1);
    } else {
        grid->addWidget(m_pMsBox, 0, 0);
        grid->addWidget(new QLabel("(ms)"), 0, 1);
    }
    // Boxes the maximum does not need are not shown.
    for (QWidget* w : std::initializer_list<QWidget*>{m_pMinBox, m_pSecBox}) {
        // These boxes are children of the dialog, so without hiding they would appear with it,
        // outside the layout. onAccepted still reads them; they hold 0 as long as the current time
        // does not exceed the maximum.
        if (grid->indexOf(w) < 0) w->hide();
    }

    auto* frame = new QFrame;
    auto* inner = new QVBoxLayout(frame);
    inner->setSpacing(20);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(caption);
    rangeRow->addStretch();
    rangeRow->addWidget(m_pRangeLabel);
    inner->addLayout(rangeRow);
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch();
    gridRow->addLayout(grid);
    inner->addLayout(gridRow);

    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = cancelOkRow(this, ok);
    // OK leads to onAccepted instead of accept, so an entry outside the range cannot close the
    // dialog.
    connect(ok, &QPushButton::released, this, [this] { onAccepted(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // Comes last because the size hint depends on the finished layout and on which boxes are
    // hidden.
    setFixedSize(sizeHint());
}

void ObExpTimeEditDialog::onAccepted() {
    // The LL factors force 64-bit products; 59 minutes alone are 3540000000 microseconds, more
    // than an int holds.
    const long long whole =
        m_pHourBox->value() * 3600000000LL + m_pMinBox->value() * 60000000LL + m_pSecBox->value() * 1000000LL;
    const long long x = static_cast<long long>(static_cast<double>(whole) + m_pMsBox->value() * 1000.0);
    // 1 min 2 s 500 ms sums to 62500000, which becomes 62500 for a camera counting in
    // milliseconds. The division drops any fraction of a millisecond.
    const long long t = m_bMs ? x / 1000 : x;
    // Both limits are themselves accepted. On refusal m_result keeps its earlier value.
    if (t >= m_minimum && t <= m_maximum) {
        m_result = t;
        accept();
        return;
    }
    showOutOfRange(outOfRangeText(text("ids_exptimeoutofrange"), m_minText, m_maxText));
}

void ObExpTimeEditDialog::showOutOfRange(const QString& message) {
    ObMessageBox box(this, message, ObMessageBox::Ok, ObMessageBox::Ok);
    box.display();
}
