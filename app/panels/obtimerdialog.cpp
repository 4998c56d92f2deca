/*
 * Shows a number that a repeating timer lowers until the dialog accepts itself.
 */
#include "obtimerdialog.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {
QString text(const char* key) {
    // Without a loaded text table the dialog still opens, with empty texts.
    return g_ml ? g_ml->value(key) : QString();
}
} // namespace

ObTimerDialog::ObTimerDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(text("IDD_WAIT.t"));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);
    auto* row = new QHBoxLayout(this);
    row->addWidget(new QLabel(text("IDD_WAIT.p") + ":"));
    m_pCountLabel = new QLabel;
    m_pCountLabel->setFixedSize(120, 40);
    m_pCountLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(m_pCountLabel);
    setFixedSize(sizeHint());
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &ObTimerDialog::onTimeout);
}

void ObTimerDialog::startTimer(const int& seconds) {
    m_count = seconds;
    m_pCountLabel->setText(QString::number(m_count));
    // Starting a running timer restarts it, so a second call replaces the countdown. The period is
    // read here: a later setPeriod counts from the next start.
    m_pTimer->start(m_period);
}

void ObTimerDialog::onTimeout() {
    --m_count;
    m_pCountLabel->setText(QString::number(m_count));
    // A start at 3 shows 3, 2, 1, 0 and accepts after three periods; a start at 0 or below accepts
    // after one.
    if (m_count <= 0) {
        m_pTimer->stop();
        accept();
    }
}
