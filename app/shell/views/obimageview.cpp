#include "obimageview.h"

#include "measure/obmeasuremanager.h"
#include "shell/core/imagetags.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obviewhost.h"
#include "shell/views/viewtext.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QUndoStack>

namespace {

bool isFitsPath(const QString& path) {
    return !path.isEmpty() &&
           QFileInfo(path).suffix().compare(QLatin1String("fits"), Qt::CaseInsensitive) == 0;
}

} // namespace

ObImageView::ObImageView(bool unsaved, QWidget* parent)
    : ObView(parent), m_canvas(new ObPresentWidget(false, this)), m_bUnsaved(unsaved) {
    m_scrollLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &ObWidget::postCustomMsg, this, &ObView::customMeasureMsg);
    connect(m_canvas, qOverload<int*, int, bool>(&ObWidget::postProMsg), this, &ObView::profileMsg);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this, &ObView::canUndoChanged);
}

ObImageView::~ObImageView() {
    delete m_canvas;
}

void ObImageView::present(const QImage& image) {
    m_canvas->present(image);
}
void ObImageView::setInitSize(int width, int height, QImage::Format format) {
    m_canvas->setInitSize(width, height, format);
}
void ObImageView::resetMManager() {
    m_canvas->resetMManager();
}
ObMeasureManager* ObImageView::getMManager() {
    return m_canvas->getMManager();
}
QPointF ObImageView::getCenter2Image() const {
    return m_canvas->centerToImageCrood();
}
QString ObImageView::getCanvResInfo() const {
    return resolutionInfo();
}
bool ObImageView::saveEnabled() const {
    return m_canvas->getMManager()->undoStack()->canUndo() || m_bUnsaved;
}
double ObImageView::getScale() const {
    return m_canvas->getScale();
}
QImage ObImageView::getImage() {
    return m_canvas->getImage();
}
bool ObImageView::supportMeasure() const {
    // FITS images take no measurements.
    return !isFitsPath(m_filePath);
}
bool ObImageView::closeView(bool save) {
    return !save || !saveImage(false, ObViewHost::instance().measureWithLayer()).isEmpty();
}
void ObImageView::setWatermark(const QString& text) {
    m_canvas->setWatermark(text);
}
QString ObImageView::getWatermark() {
    return m_canvas->getWatermark();
}
QString ObImageView::getSavePath() {
    ObViewHost& host = ObViewHost::instance();
    QString filter = host.defaultImgFmt();
    if (m_filePath.isEmpty() || !saveSupportFormat(m_filePath, filter)) {
        // The FITS file this image came from would lose the shapes drawn on it: the user is told so
        // before a file of another type is asked for (once, not again when choosing again).
        if (m_bTellingFits || !isFitsPath(m_filePath) || getMManager()->getShapeListRef().isEmpty())
            return ObView::getSavePath();
        if (host.runMessageBox(this, viewText("ids_fitsnoshapes"), ObMessageBox::Ok, ObMessageBox::Ok) !=
            ObMessageBox::Ok)
            return QString();
        m_bTellingFits = true;
        const QString path = ObView::getSavePath();
        m_bTellingFits = false;
        return path;
    }
    // Saved in place, without a dialog. Burnt shapes would become the original's pixels for good: that
    // is asked once for this image, with a new name offered.
    if (!m_bSaveWithShapes && !m_bBurnAgreed && !getMManager()->getShapeListRef().isEmpty()) {
        QString text = viewText("IDD_PROMTSAVE.burn");
        const int at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, QFileInfo(m_filePath).fileName());
        const unsigned answer = host.runMessageBox(
            this, text, ObMessageBox::Overwrite | ObMessageBox::Reselect | ObMessageBox::Cancel,
            ObMessageBox::Reselect);
        if (answer == ObMessageBox::Reselect) {
            const QString other = ObView::getSavePath();
            m_bBurnAgreed = !other.isEmpty();
            return other;
        }
        if (answer != ObMessageBox::Overwrite) return QString();
        m_bBurnAgreed = true;
    }
    return m_filePath;
}
void ObImageView::setScale(const double& scale) {
    m_canvas->setScale(scale);
}
QSize ObImageView::getWidgetSize() const {
    return m_canvas->screenSize();
}
QSize ObImageView::getCanvSize() const {
    return m_canvas->getImageSize();
}
bool ObImageView::saveWithFilePath(const QString& path, const bool& withShapes) {
    // Only the measurement layer changed in the file this image came from: the layer is written into
    // that file's metadata, leaving its pixels (no second JPEG encoding) and its camera tags as they are.
    const bool layerOnly = withShapes && !m_bUnsaved && !m_filePath.isEmpty() && path == m_filePath &&
                           m_canvas->getWatermark().isEmpty() && m_canvas->fileHoldsImage(path);
    bool ok = false;
    if (layerOnly) {
        ok = m_canvas->saveLayerInPlace(path);
    } else {
        // A file written anew from an opened image (under a new name, or over it with shapes burnt in)
        // carries that image's camera tags; they are read first, as the new file may replace it.
        const QByteArray tags =
            m_filePath.isEmpty() || !takesCameraTags(path) ? QByteArray() : readCameraTags(m_filePath);
        // Picture, measurements and tags are written under a name of their own and take path only
        // when all are written: a full disk leaves no cut file, and the file this image came from
        // stays as it was.
        ok = writeWhole(path, [&](const QString& to) {
            return m_canvas->saveImage(to, withShapes) && writeCameraTags(to, tags);
        });
    }
    if (ok) {
        m_bUnsaved = false;
        m_filePath = path;
    }
    return ok;
}
void ObImageView::setYOffset(const int& y) {
    m_canvas->setYOffset(y);
}
void ObImageView::setXOffset(const int& x) {
    m_canvas->setXOffset(x);
}
QPoint ObImageView::getOffsetPt() const {
    return m_canvas->getOffsetPt();
}
