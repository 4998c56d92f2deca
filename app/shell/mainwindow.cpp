#include "mainwindow.h"

#include "buildconst.h"
#include "maploader.h"
#include "obmessagebox.h"
#include "obstatusbaritem.h"
#include "pictal.h"

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

#include <cstdlib>

namespace {

// The allocator of the image-processing library's results.
void* pictalAlloc(size_t size) {
    return std::malloc(size);
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    loadSettings();
    g_mw = this;
    if (g_ml) g_ml->init();

    setWindowTitle(QString::fromUtf8(get__APP_NAME()));
    resize(1024, 700);

    auto* bar = addToolBar(QString());
    bar->setObjectName("mainToolBar");
    bar->setMovable(false);
    QAction* about = bar->addAction(g_ml->value("ids_about"));
    connect(about, &QAction::triggered, this, &MainWindow::onOpenAbout);

    auto* area = new QLabel(this);
    area->setObjectName("displayArea");
    area->setAlignment(Qt::AlignCenter);
    area->setText(QString("<h2>%1</h2><p>%2 %3</p>")
                      .arg(QString::fromUtf8(get__APP_NAME()), g_ml->value("ids_version"),
                           QString::fromUtf8(get__APP_VERSION())));
    area->setStyleSheet("QLabel#displayArea { background: #2b2b2b; color: #d0d0d0; }");
    setCentralWidget(area);

    m_statusItem = new ObStatusBarItem(g_ml->value("ids_nodevice"), this);
    statusBar()->addPermanentWidget(m_statusItem);

    pictal_init(pictalAlloc);
}

MainWindow::~MainWindow() {
    if (g_mw == this) g_mw = nullptr;
}

void MainWindow::loadSettings() {
    QSettings settings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
    // The stored code must be one of the language table's codes, exactly; anything else follows the
    // system language.
    const QString code = settings.value("SettingLang", QString()).toString();
    m_lang = "def";
    for (int i = 0; i < g_langcnt; ++i) {
        if (code == QLatin1String(g_langarr[i].code)) m_lang = code;
    }
}

QString MainWindow::aboutText() {
    QString text;
    text += QString("<p>%1 &copy; %2")
                .arg(QString::fromUtf8(get__APP_NAME()),
                     QString::fromUtf8(*get__ORG_LONG_NAME() ? get__ORG_LONG_NAME() : get__APP_ORG_NAME()));
    text += QString("<p>%1: %2 %3").arg(g_ml->value("ids_built"), QString(__DATE__), QString(__TIME__));
    text += QString("<p>%1: %2 %3.%4")
                .arg(g_ml->value("ids_version"), QString::fromUtf8(get__APP_PLATFORM()),
                     QString::fromUtf8(get__APP_VERSION()), QString::fromUtf8(get__SVNREVISION()));
    const QString domain = QString::fromUtf8(get__APP_ORG_DOMAIN());
    if (domain.size() > 1) text += QString("<p><a href = %1 >%1</a>").arg(domain);
    return text;
}

void MainWindow::onOpenAbout() {
    ObMessageBox box(this, aboutText(), ObMessageBox::Ok, ObMessageBox::Ok);
    box.display();
}
