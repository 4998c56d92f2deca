/*
 * Builds a tool bar with two toggle actions and reports every press through the single process
 * signal. Two flags record which job is on, and each click handler flips its own flag before it
 * emits. The signal carries just the mode, so a start and a stop look the same to the receiver,
 * which has to stay in step with the flags.
 */
#include "obadvbar.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/toolbarsize.h"

#include <QAction>
#include <QIcon>

ObAdvBar::ObAdvBar(QWidget* parent) : QToolBar(parent) {
    qRegisterMetaType<eAdvMode>("eAdvMode");
    setObjectName("advToolBar");
    setIconSize(QSize(TOOLBARSIZE[0], TOOLBARSIZE[0]));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);

    m_evfAction = new QAction(QIcon(":/images/evf.svg"), g_ml->value("ids_stitch"), this);
    m_evfAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_T));
    // Both actions stay hidden until enableAdv(true).
    m_evfAction->setVisible(false);
    connect(m_evfAction, &QAction::triggered, this, &ObAdvBar::onEVFActionClicked);
    addAction(m_evfAction);

    m_edfAction = new QAction(QIcon(":/images/edf.svg"), g_ml->value("ids_edf"), this);
    m_edfAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
    m_edfAction->setVisible(false);
    connect(m_edfAction, &QAction::triggered, this, &ObAdvBar::onEDFActionClicked);
    addAction(m_edfAction);
}

// Changes visibility alone: the flags stay as they are and process is not emitted, so hiding the
// actions does not stop a job.
void ObAdvBar::enableAdv(bool visible) {
    m_evfAction->setVisible(visible);
    m_edfAction->setVisible(visible);
}

void ObAdvBar::reset() {
    // The flag drops before the signal goes out, so a slot that asks isStitching() while handling
    // process already reads false. With neither flag set, nothing is emitted.
    if (m_bEVF) {
        m_bEVF = false;
        m_edfAction->setEnabled(true);
        emit process(ADV_STITCH);
    } else if (m_bEDF) {
        m_bEDF = false;
        m_evfAction->setEnabled(true);
        emit process(ADV_EDF);
    }
}

// The other action stays in its place, disabled while this one runs: the button clicked does not move
// from under the pointer, and the next click there stops the job.
void ObAdvBar::onEVFActionClicked() {
    m_bEVF = !m_bEVF;
    m_edfAction->setEnabled(!m_bEVF);
    emit process(ADV_STITCH);
}

void ObAdvBar::onEDFActionClicked() {
    m_bEDF = !m_bEDF;
    m_evfAction->setEnabled(!m_bEDF);
    emit process(ADV_EDF);
}
