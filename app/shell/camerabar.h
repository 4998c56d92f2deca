#pragma once

#include <QToolBar>

class QAction;

// The camera tool bar: the real-time display switch.
class CameraBar : public QToolBar {
    Q_OBJECT
public:
    explicit CameraBar(QWidget* parent = nullptr);

    // Shows or hides the switch and sets its state without reporting a change.
    void enableCamera(bool visible, bool realtime);
    void checkCamera(bool on);

    QAction* realtimeAction() const { return m_realtimeAction; }
    bool isRealtime() const { return m_bRealtime; }

signals:
    void realtimeChanged(bool on);

public slots:
    void onRealtimeActionClicked();

private:
    QAction* m_realtimeAction;
    bool m_bRealtime = false;
};
