#include "exemain.h"

#include "camera/oblibloader.h"
#include "mainwindow.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <memory>

int exe_main(int argc, char** argv) {
    // Under a file-size limit (ulimit -f) a write past it raises SIGXFSZ, whose default action ends the
    // program with every unsaved image. Ignored, the write fails with EFBIG instead, which every write
    // path reports as it reports a full disk: the user is told, the work is kept.
    std::signal(SIGXFSZ, SIG_IGN);
    g_langcnt = 21;
    g_zoomcnt = 13;

    QCoreApplication::setOrganizationName(QString::fromUtf8(get__APP_ORG_NAME()));
    QCoreApplication::setOrganizationDomain(QString::fromUtf8(get__APP_ORG_DOMAIN()));
    QCoreApplication::setApplicationName(QString::fromUtf8(get__APP_NAME()));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    auto app = std::make_unique<QApplication>(argc, argv);
    Q_INIT_RESOURCE(lumora);
    // The program lies in bin/ of the install tree, its data in Resources/ beside it. Qt on Linux reads
    // no .icns, so the icon is an SVG (read by the Qt SVG icon engine); a missing file leaves the default
    // icon.
    QApplication::setWindowIcon(QIcon(QApplication::applicationDirPath() + "/../Resources/orblite.svg"));

    // Lives until the process ends: the libraries it loaded are never unloaded.
    static OBLibLoader loader;
    if (!loader.initLoader()) {
        app.reset();
        return -1;
    }

    auto ml = std::make_unique<MapLoader>();
    auto mw = std::make_unique<MainWindow>();
    mw->show();
    const int result = app->exec();

    mw.reset();
    ml.reset();
    app.reset();
    return result;
}
