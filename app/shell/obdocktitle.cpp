/*
 * Lays out one flat icon button as a title bar and turns its click into hideDock, leaving the
 * hiding itself to whoever is connected.
 */
#include "obdocktitle.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

ObDockTitle::ObDockTitle(eDockType type, int panelArea, QWidget* parent) : QWidget(parent), m_type(type) {
    // Registered under the qualified name that closeDock uses, so that the enum can also pass
    // through queued connections.
    qRegisterMetaType<ObDockTitle::eDockType>("ObDockTitle::eDockType");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(this);
    button->setObjectName("dockHideButton");
    button->setMinimumSize(20, 20);
    button->setStyleSheet("border: 0px");
    const bool right = panelArea == 2;
    button->setIcon(QIcon(right ? ":/images/hide_r.png" : ":/images/hide.png"));
    layout->addWidget(button, 0, right ? Qt::AlignLeft : Qt::AlignRight);
    connect(button, &QPushButton::clicked, this, &ObDockTitle::hideDock);
}

void ObDockTitle::onClickClose() {
    // The cast gives null when the parent is not a dock widget; closeDock is emitted either way.
    if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) dock->close();
    emit closeDock(m_type);
}
