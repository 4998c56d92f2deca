#pragma once

#include "panels/obcamlist.h"
#include "panels/obpanel.h"

#include <QList>
#include <QPoint>

class QVBoxLayout;

// The first panel of the camera dock: one clickable line per camera that can be opened, separated
// by sunken lines. The hub fills it at each enumeration.
class ObCamListPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObCamListPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // Appends an entry unless one of the same kind and name exists (the index is not compared).
    void addCam(const QString& name, int kind, int index);
    void clearCamList();
    QList<OBCamList> getCamList() const { return m_camList; }
    QVBoxLayout* listLayout() const { return m_listLayout; }

signals:
    void camClicked(OBCamList entry);
    void rightClicked(QPoint pos, OBCamList entry);

public slots:
    void onCamClicked(int index);
    void onRightClicked(QPoint pos, int index);

private:
    void addLine();

    QWidget* m_pParent;
    QVBoxLayout* m_listLayout = nullptr;
    QList<OBCamList> m_camList;
};
