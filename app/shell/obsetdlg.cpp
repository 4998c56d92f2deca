/*
 * Assembles the options dialog from a column of exclusive buttons and a tab widget whose own tab
 * bar is hidden. A click travels from the button group as an id to onButtonClicked, which uses it
 * directly as the tab index, so button ids, tab order and ePage must agree. All pages are created
 * in the constructor, and three of them get first values from the main window if there is one. The
 * stage page is also wired to the dialog's signals, so that outside code can connect to the dialog
 * alone.
 */
#include "obsetdlg.h"
#include "measure/obcalibmanagerpanel.h"
#include "measure/oboptionpanel.h"
#include "measure/obshapesetpanel.h"

#include "panels/obsavepanel.h"
#include "panels/obstitchsetpanel.h"
#include "panels/stage/obxycontrolpanel.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obcamsidepanel.h"
#include "shell/oblangpanel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

ObSetDlg::ObSetDlg(QWidget* parent, const QStringList& sideTitles) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(g_ml->value("ids_option"));

    // Navigation column.
    auto* navFrame = new QFrame(this);
    navFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* navLayout = new QVBoxLayout(navFrame);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navGroup = new QButtonGroup(this);
    navGroup->setExclusive(true);
    // The order is that of ePage: the key at position 7, "ids_camsidebar", labels the button for
    // PAGE_CAMSIDE.
    static const char* const kNavKeys[] = {"ids_quicksave",   "ids_record",     "ids_misclang",
                                           "ids_measurelist", "ids_object",     "ids_beilv",
                                           "ids_stitch",      "ids_camsidebar", "IDD_XYCONTROL.xy"};
    // The 9 has to match the length of kNavKeys and the number of tabs added below; a new page
    // needs a change in each of these and in ePage.
    for (int id = 0; id < 9; ++id) {
        auto* button = new QPushButton(g_ml->value(kNavKeys[id]), navFrame);
        button->setCheckable(true);
        navLayout->addWidget(button);
        navGroup->addButton(button, id);
    }
    navLayout->addStretch();
    navLayout->setSpacing(2);
    connect(navGroup, &QButtonGroup::idClicked, this, &ObSetDlg::onButtonClicked);
    // setChecked does not emit idClicked. The page shown still matches, because the first tab
    // added becomes the current one and PAGE_QUICKSAVE is 0.
    navGroup->button(PAGE_QUICKSAVE)->setChecked(true);

    // Pages.
    m_pageFrame = new QFrame(this);
    m_pageFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* pageLayout = new QVBoxLayout(m_pageFrame);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageTabs = new QTabWidget(m_pageFrame);
    pageTabs->tabBar()->hide();
    pageLayout->addWidget(pageTabs);

    quickSavePage = new ObSavePanel(false, this);
    recordPage = new ObSavePanel(true, this);
    langPage = new ObLangPanel(this);
    measureListPage = new ObOptionPanel(this);
    objectPage = new ObShapeSetPanel(this);
    magnificationPage = new ObCalibManagerPanel(this);
    stitchPage = new ObStitchSetPanel(this);
    camSidePage = new ObCamSidePanel(sideTitles, this);
    xyPage = new ObXYControlPanel(this);
    // The order of this list sets the tab indexes: xyPage is added ninth, gets index 8 and so
    // answers to PAGE_XY. Moving an entry would make a button open the wrong page.
    for (QWidget* page :
         std::initializer_list<QWidget*>{quickSavePage, recordPage, langPage, measureListPage, objectPage,
                                         magnificationPage, stitchPage, camSidePage, xyPage})
        pageTabs->addTab(page, QString());

    // The stage page's relays to and from the control hub.
    connect(xyPage, &ObXYControlPanel::movePlatform, this, &ObSetDlg::movePlatform);
    connect(xyPage, &ObXYControlPanel::initFinished, this, &ObSetDlg::initFinished);
    // onMoveStep is a signal of the dialog in spite of its name: emitting it calls stepMove on the
    // stage page.
    connect(this, &ObSetDlg::onMoveStep, xyPage, &ObXYControlPanel::stepMove);

    // Without a main window these pages keep the state their own constructors gave them.
    if (g_mw) {
        langPage->setLanguage(g_mw->getLanguage());
        camSidePage->setArea(g_mw->panelArea());
        measureListPage->setStates(g_mw->columnStates());
    }

    // Main row, bottom row.
    auto* mainRow = new QHBoxLayout;
    mainRow->addWidget(navFrame);
    mainRow->addWidget(m_pageFrame, 1);
    mainRow->setSpacing(5);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addStretch(1);
    auto* cancel = new QPushButton(g_ml->value("ids_cancel"), this);
    auto* ok = new QPushButton(g_ml->value("ids_ok"), this);
    bottomRow->addWidget(cancel);
    bottomRow->addWidget(ok);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(mainRow);
    layout->addLayout(bottomRow);

    setFixedSize(640, 480);
    m_pageFrame->setFocus();
}

void ObSetDlg::onButtonClicked(int id) {
    pageTabs->setCurrentIndex(id);
}

bool ObSetDlg::isHaveXY() const {
    return xyPage && xyPage->hasControl();
}

void ObSetDlg::showXYPanel() {
    // click() takes the same path as a user's click: it checks the button and emits idClicked,
    // which switches the page. setChecked alone would leave the old page showing.
    navGroup->button(PAGE_XY)->click();
}
