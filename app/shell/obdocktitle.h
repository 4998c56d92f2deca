#pragma once

#include <QWidget>

// The title bar of the camera dock: a single fold button that hands the dock over to the side bar.
class ObDockTitle : public QWidget {
    Q_OBJECT
public:
    enum eDockType : int {
        DOCK_NONE = 0,
        DOCK_CAMERA = 1,
    };
    Q_ENUM(eDockType)

    // The fold button sits at the outer edge: right with the dock on the left (panelArea != 2), left
    // with the dock on the right.
    ObDockTitle(eDockType type, int panelArea, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override { return QSize(10, 20); }
    QSize sizeHint() const override { return minimumSizeHint(); }

signals:
    void hideDock();
    void closeDock(ObDockTitle::eDockType type);

public slots:
    void onClickClose();

private:
    eDockType m_type;
};
