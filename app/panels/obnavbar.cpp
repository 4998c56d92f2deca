/*
 * Builds the header of a panel and turns a mouse release on it into switchHideStatus. One event
 * filter watches the title button, the collapse button and the bar itself, and lets their events
 * go on to the widgets. Changes of form come through reset or switchNavBar into applyForm, which
 * ends a running hover before it rearranges the buttons. The bar does not record whether its panel
 * is collapsed; the caller tells it through swithIcon, which changes only the image.
 */
#include "obnavbar.h"

#include "obtoolbutton.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPushButton>
#include <QTimer>

namespace {
const char kCollapseIcon[] = ":/images/collapse.png";
const char kExpansionIcon[] = ":/images/expansion.png";
} // namespace

ObNavBar::ObNavBar(const QIcon& icon, const QString& title, QWidget* parent) : QToolBar(parent) {
    m_bSideBar = false;
    initBar(icon, title);
    setMouseTracking(true);
    installEventFilter(this);
}

ObNavBar::~ObNavBar() {
    // Override cursors form a stack shared by the whole application, so one left pushed would stay
    // in force after the bar is gone.
    popCursor();
}

void ObNavBar::initBar(QIcon icon, QString label) {
    m_pBarLayout = new QHBoxLayout;
    m_pBarLayout->setContentsMargins(0, 0, 0, 0);

    m_pTitleButton = new ObToolButton(icon, label, this);
    m_pTitleButton->installEventFilter(this);

    m_pCollapseButton = new QPushButton(this);
    m_collapseIcon = kCollapseIcon;
    m_pCollapseButton->setIcon(QIcon(m_collapseIcon));
    m_pCollapseButton->setFlat(true);
    m_pCollapseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pCollapseButton->setStyleSheet(
        "QPushButton{border:0px;background-color: qlineargradient(spread:reflect, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(90, 90, 90, 0), stop:1 rgba(50, 50, 50, 0));}");
    m_pCollapseButton->installEventFilter(this);

    m_pContainer = new QWidget;
    m_pContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    setBarStyle(false);
    // Setting the layout also moves both buttons from the bar into the container.
    m_pContainer->setLayout(m_pBarLayout);
    addWidget(m_pContainer);

    setFixedHeight(28);
    setAutoFillBackground(true);
}

// The two stretches centre the title in the side-bar form. The collapse button then has no place
// in the layout, so applyForm hides it; left visible, it would stay at its old position.
void ObNavBar::setBarStyle(bool sideBar) {
    // The widgets stay; only their places in the layout are rebuilt.
    while (QLayoutItem* item = m_pBarLayout->takeAt(0)) delete item;
    if (sideBar) {
        m_pTitleButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_pBarLayout->addStretch(0);
        m_pBarLayout->addWidget(m_pTitleButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_pBarLayout->addStretch(0);
    } else {
        m_pTitleButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_pBarLayout->addWidget(m_pTitleButton, 1, Qt::AlignVCenter);
        m_pBarLayout->addWidget(m_pCollapseButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void ObNavBar::reset(bool sideBar) {
    m_bSideBar = sideBar;
    applyForm();
}

void ObNavBar::switchNavBar() {
    m_bSideBar = !m_bSideBar;
    applyForm();
}

void ObNavBar::applyForm() {
    // A hover that began in the other form ends here: the side-bar form never sees its Leave.
    popCursor();
    m_pTitleButton->hideIcon(m_bSideBar);
    m_pCollapseButton->setVisible(!m_bSideBar);
    setBarStyle(m_bSideBar);
}

void ObNavBar::swithIcon(bool collapsed) {
    // The image shows what a click will do, so a collapsed panel gets the expansion image.
    m_collapseIcon = collapsed ? kExpansionIcon : kCollapseIcon;
    m_pCollapseButton->setIcon(QIcon(m_collapseIcon));
}

void ObNavBar::popCursor() {
    // Leave, a change of form and the destructor all end up here, in varying order. Without the
    // flag, a second call would pop a cursor that another part of the program had pushed.
    if (!m_bCursorPushed) return;
    m_bCursorPushed = false;
    QApplication::restoreOverrideCursor();
}

bool ObNavBar::eventFilter(QObject* obj, QEvent* event) {
    // Returning false leaves the event to the widget; only the toggling and the cursor are
    // switched off in the side-bar form.
    if (m_bSideBar) return false;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (obj == m_pTitleButton) {
        if (release) {
            emit switchHideStatus();
            m_bReleaseTaken = true;
            // Should the release not travel up to the bar, this keeps the mark from swallowing the
            // next real click there.
            QTimer::singleShot(0, this, [this] { m_bReleaseTaken = false; });
        }
    } else if (obj == this) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (m_bReleaseTaken)
                m_bReleaseTaken = false; // the title button's release passing up: already toggled
            else
                emit switchHideStatus();
            break;
        case QEvent::Enter:
            // A repeated Enter must not push again, because popCursor takes back just one level.
            if (!m_bCursorPushed) {
                QApplication::setOverrideCursor(Qt::PointingHandCursor);
                m_bCursorPushed = true;
            }
            break;
        case QEvent::Leave:
            popCursor();
            break;
        default:
            break;
        }
    } else if (obj == m_pCollapseButton && release) {
        emit switchHideStatus();
    }
    return false;
}
