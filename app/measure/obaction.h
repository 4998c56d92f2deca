#pragma once

// A measurement tool bar action that remembers its tool. Tools with variants share one action with a
// drop-down menu of the variants as icons only; choosing one makes the action stand for it (its type
// and its icon) and fires the action at once.

#include "measure/measuretypes.h"

#include <QAction>
#include <QIcon>
#include <QList>
#include <QProxyStyle>

class QActionGroup;
class QMenu;

// The drop-down's style: each entry shows only its icon, centred, on a coloured highlight.
class IconProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    IconProxyStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

class ObAction : public QAction {
    Q_OBJECT
public:
    ObAction(eActType type, QWidget* parent);
    // With variants: types[i] and icons[i] describe variant i; type is the one shown first.
    ObAction(eActType type, const QList<eActType>& types, const QList<QIcon>& icons, QWidget* parent);
    ~ObAction() override;

    eActType type() const { return m_type; }
    QActionGroup* variants() const { return m_group; }

public slots:
    void onTriggered(QAction* chosen);

private:
    eActType m_type;
    QMenu* m_menu = nullptr;
    IconProxyStyle* m_style = nullptr;
    QActionGroup* m_group = nullptr;
};
