#include "obviewhost.h"

#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

ObViewHost* g_host = nullptr;

} // namespace

ObViewHost::ObViewHost() : m_workDir(QDir::homePath()) {}

ObViewHost::~ObViewHost() {
    if (g_host == this) g_host = nullptr;
}

ObViewHost& ObViewHost::instance() {
    if (g_host) return *g_host;
    static ObViewHost fallback;
    return fallback;
}

void ObViewHost::setInstance(ObViewHost* host) {
    g_host = host;
}

QString ObViewHost::getSaveFileName(bool) {
    return QString(); // no save options without the main window: no quick-save name
}

void ObViewHost::giveBackSaveFileName(bool, const QString&) {}

double ObViewHost::getResolution() {
    return 0.0;
}

QString ObViewHost::defaultWorkDir() {
    return m_workDir;
}

void ObViewHost::setDefaultWorkDir(const QString& dir) {
    m_workDir = dir;
}

QString ObViewHost::defaultImgFmt() {
    return m_imgFmt;
}

void ObViewHost::setDefaultImgFmt(const QString& filter) {
    m_imgFmt = filter;
}

bool ObViewHost::measureWithLayer() {
    return m_withLayer;
}

bool ObViewHost::autoEdgeEnable() {
    return false;
}

bool ObViewHost::autoEdgePrediction() {
    return false;
}

int ObViewHost::autoEdgeRadius() {
    return 30;
}

QWidget* ObViewHost::dialogParent() {
    return nullptr;
}

// QFileDialog::getSaveFileName, with the default suffix that it cannot be given.
QString ObViewHost::runSaveDialog(QWidget* parent, const QString& dir, const QString& filters,
                                  QString* selectedFilter, const QString& defaultSuffix) {
    QFileDialog dialog(parent, QString(), dir, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(defaultSuffix);
    if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
    const QPointer<QWidget> back = parent ? parent->window() : QApplication::activeWindow();
    const int result = dialog.exec();
    activateAfterDialog(back);
    if (result != QDialog::Accepted) return QString();
    if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
    QString path = dialog.selectedFiles().value(0);
    // The dialog adds the default suffix only when the whole path has no dot, so a name typed without
    // an extension into a folder such as "run.2" would keep none: the file's own name decides.
    if (!path.isEmpty() && !defaultSuffix.isEmpty() && !QFileInfo(path).isDir() &&
        !QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + defaultSuffix;
    return path;
}

unsigned ObViewHost::runMessageBox(QWidget* parent, const QString& text, unsigned buttons,
                                   unsigned defaultButton) {
    ObMessageBox box(parent, text, buttons, defaultButton);
    if (QObject* owner = takeNextBoxOwner())
        QObject::connect(owner, &QObject::destroyed, &box, &QDialog::reject);
    return box.display();
}

void ObViewHost::resetAdvStatus(bool) {}
