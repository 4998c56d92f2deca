/*
 * Holds the real-time switch and keeps its flag, icon and check mark in step. A click flips the
 * flag, updates the look and emits realtimeChanged; enableCamera sets the same state without the
 * signal.
 */
#include "camerabar.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/toolbarsize.h"

#include <QAction>
#include <QIcon>

CameraBar::CameraBar(QWidget* parent) : QToolBar(parent) {
    setObjectName("cameraToolBar");
    setIconSize(QSize(TOOLBARSIZE[0], TOOLBARSIZE[0]));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);
    m_realtimeAction = new QAction(QIcon(":/images/realtimeoff.svg"), g_ml->value("ids_rtm"), this);
    m_realtimeAction->setCheckable(true);
    // triggered comes from the user's click and not from setChecked, so checkCamera cannot set off
    // another change.
    connect(m_realtimeAction, &QAction::triggered, this, &CameraBar::onRealtimeActionClicked);
    addAction(m_realtimeAction);
}

void CameraBar::enableCamera(bool visible, bool realtime) {
    m_realtimeAction->setVisible(visible);
    m_bRealtime = realtime;
    checkCamera(m_bRealtime);
}

void CameraBar::checkCamera(bool on) {
    m_realtimeAction->setIcon(QIcon(on ? ":/images/realtimeon.svg" : ":/images/realtimeoff.svg"));
    m_realtimeAction->setChecked(on);
}

void CameraBar::onRealtimeActionClicked() {
    m_bRealtime = !m_bRealtime;
    checkCamera(m_bRealtime);
    emit realtimeChanged(m_bRealtime);
}
