#include "obtabwidget.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/views/obview.h"
#include "shell/views/obviewhost.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

#include <vector>

namespace {

const char kTabStyle[] =
    "QStackedWidget{background-color:rgb(171,171,171);border:none;}"
    "QTabBar::tab{background-color:white; color:black;}QTabBar:tab:selected{background-color:qlineargradient("
    "spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 rgb(64, 132, 235),stop:1 rgb(20, 94, 205));color:white;}"
    "QTabBar:close-button{image:url(:/images/close.svg)}";

// The save question goes through the view host so that tests can answer it. It names the image it
// asks about (the tab's text without the mark of unsaved changes): with several tabs open, the one
// asked about need not be the one shown.
unsigned askSave(QWidget* parent, const QString& tabText, unsigned buttons) {
    ObViewHost& host = ObViewHost::instance();
    QString name = tabText;
    if (name.endsWith('*')) name.chop(1);
    const QString text = QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b><p>") +
                         g_ml->value("IDD_PROMTSAVE.com");
    return host.runMessageBox(parent, text, buttons, ObMessageBox::Yes);
}

} // namespace

ObTabWidget::ObTabWidget(QWidget* parent) : QTabWidget(parent) {
    setTabsClosable(true);
    setUsesScrollButtons(true);
    setStyleSheet(kTabStyle);
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, &ObTabWidget::closeWidgetAt);

    m_menu = new QMenu(tabBar());
    connect(m_menu->addAction(g_ml->value("nccls")), &QAction::triggered, this, &ObTabWidget::onCloseAct);
    connect(m_menu->addAction(g_ml->value("nccla")), &QAction::triggered, this,
            &ObTabWidget::onCloseOtherAct);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The actions act on the current tab, not on the one under the cursor.
    connect(tabBar(), &QWidget::customContextMenuRequested, this, [this] { m_menu->popup(QCursor::pos()); });
}

bool ObTabWidget::closeWidgetAt(int index) {
    auto* view = qobject_cast<ObView*>(widget(index));
    if (!view) return false;
    bool save = false;
    if (view->saveEnabled()) {
        const unsigned answer =
            askSave(this, tabText(index), ObMessageBox::Yes | ObMessageBox::No | ObMessageBox::Cancel);
        if (answer != ObMessageBox::Yes && answer != ObMessageBox::No) return false; // cancelled or closed
        save = answer == ObMessageBox::Yes;
    }
    // A save that was cancelled or failed keeps the view and what it holds.
    if (!view->closeView(save)) return false;
    removeTab(index);
    delete view;
    return true;
}

void ObTabWidget::onCloseAct() {
    closeWidgetAt(currentIndex());
}

void ObTabWidget::onCloseOtherAct() {
    closeAll(currentIndex());
}

bool ObTabWidget::closeAll(int except) {
    // Every question is asked before anything is saved, and every save is made before anything is
    // closed: a Cancel, or a save that was cancelled or failed, leaves every tab open (the live camera
    // among them).
    struct Visit {
        ObView* view;
        bool save;
        bool closed;
    };
    std::vector<Visit> visits;
    enum { NONE, YES_ALL, NO_ALL } remembered = NONE;
    for (int i = count() - 1; i >= 0; --i) {
        if (i == except) continue;
        auto* view = qobject_cast<ObView*>(widget(i));
        if (!view) continue;
        bool save = remembered == YES_ALL;
        if (remembered == NONE && view->saveEnabled()) {
            const unsigned buttons = i > 0 ? ObMessageBox::Yes | ObMessageBox::No | ObMessageBox::YesAll |
                                                 ObMessageBox::NoAll | ObMessageBox::Cancel
                                           : ObMessageBox::Yes | ObMessageBox::No | ObMessageBox::Cancel;
            switch (askSave(this, tabText(i), buttons)) {
            case ObMessageBox::Yes:
                save = true;
                break;
            case ObMessageBox::No:
                save = false;
                break;
            case ObMessageBox::YesAll:
                remembered = YES_ALL;
                save = true;
                break;
            case ObMessageBox::NoAll:
                remembered = NO_ALL;
                save = false;
                break;
            default:
                return false; // cancelled: nothing saved, nothing closed
            }
        }
        visits.push_back({view, save, false});
    }
    // A view with unsaved content saves as it closes, all of them first; one whose save did not happen
    // keeps every tab open. The others (the live view too) close after that.
    for (Visit& v : visits) {
        if (!v.save || !v.view->saveEnabled()) continue;
        if (!v.view->closeView(true)) return false;
        v.closed = true;
        const int i = indexOf(v.view);
        QString title = tabText(i);
        if (title.endsWith('*')) title.chop(1);
        setTabText(i, title);
    }
    for (const Visit& v : visits) {
        if (!v.closed && !v.view->closeView(v.save)) return false;
        removeTab(indexOf(v.view));
        delete v.view;
    }
    return true;
}

bool ObTabWidget::savedAll() const {
    for (int i = count() - 1; i >= 0; --i) {
        auto* view = qobject_cast<ObView*>(widget(i));
        if (view && view->saveEnabled()) return false;
    }
    return true;
}

void ObTabWidget::setToSave(const bool& unsaved) {
    const int index = currentIndex();
    QString title = tabText(index);
    if (title.isEmpty()) return;
    if (unsaved) {
        if (!title.endsWith('*')) title += '*';
    } else {
        // Only the trailing marker goes: a title that is a file's path may hold a "*" of its own.
        if (title.endsWith('*')) title.chop(1);
    }
    setTabText(index, title);
}

bool ObTabWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabBar() && event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            const int index = tabBar()->tabAt(me->localPos().toPoint());
            if (index >= 0) closeWidgetAt(index);
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
