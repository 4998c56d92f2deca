#include "obwidget.h"

#include "measure/obexiv2manager.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "shell/core/cfits.h"
#include "shell/core/utils.h"
#include "shell/views/obviewhost.h"

#include <QAction>
#include <QBitmap>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstring>

ObWidget::ObWidget(QWidget* parent) : QWidget(parent), m_mmanager(std::make_unique<ObMeasureManager>()) {
    setMouseTracking(true);
    setAutoFillBackground(false);
    connect(m_mmanager.get(), &ObMeasureManager::postMeasureMsg, this, &ObWidget::onRecvMeasureMsg);
    // Undo goes through the manager, so that Ctrl+Z drops a shape being drawn also after a save has
    // emptied the history: the stack's own undo action is disabled then, and its shortcut with it.
    m_undoAction = new QAction(this);
    connect(m_undoAction, &QAction::triggered, m_mmanager.get(), &ObMeasureManager::undo);
    m_redoAction = m_mmanager->undoStack()->createRedoAction(this, QString());
    m_undoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    m_redoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    addAction(m_undoAction);
    addAction(m_redoAction);
}

ObWidget::~ObWidget() {
    // The actions refer to the manager's undo stack: they go first.
    delete m_undoAction;
    delete m_redoAction;
    m_mmanager.reset();
}

QImage ObWidget::getImage() const {
    return m_image;
}

void ObWidget::replaceImage(const QImage& image) {
    m_image = image;
}

void ObWidget::setScale(const double& scale) {
    if (std::fabs(scale - m_fScale) > 1e-6) {
        m_fScale = scale;
        update();
    }
}

QSize ObWidget::screenSize() const {
    const double r = devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(width() * r)), static_cast<int>(std::lround(height() * r)));
}

void ObWidget::setXOffset(int x) {
    m_offset.setX(x);
    update();
}

void ObWidget::setYOffset(int y) {
    m_offset.setY(y);
    update();
}

void ObWidget::setWatermark(const QString& text) {
    m_watermark = text;
    update();
}

QPointF ObWidget::centerToImageCrood() const {
    return QPointF(m_origin + m_offset);
}

QPointF ObWidget::eventPos(const QMouseEvent* e) const {
    const QPointF local = e->localPos();
    const QPointF exact = e->windowPos() - QPointF(mapTo(window(), QPoint(0, 0)));
    const bool rounded = std::fabs(exact.x() - local.x()) <= 0.5 && std::fabs(exact.y() - local.y()) <= 0.5;
    return rounded ? exact : local;
}

QPointF ObWidget::mapToImageCoord(const QPointF& pos) const {
    const int hw = (width() - 1) / 2;
    const int hh = (height() - 1) / 2;
    const double s = drawScale();
    double x = m_origin.x() + m_offset.x() + (pos.x() - hw) / s;
    double y = m_origin.y() + m_offset.y() + (pos.y() - hh) / s;
    x = std::clamp(x, 0.0, std::max(0.0, ObShape::m_fW));
    y = std::clamp(y, 0.0, std::max(0.0, ObShape::m_fH));
    return QPointF(std::round(x), std::round(y)); // std::round: halves away from zero
}

void ObWidget::resetMManager() {
    if (m_imageSize.width() != static_cast<int>(std::lround(ObShape::m_fW)) ||
        m_imageSize.height() != static_cast<int>(std::lround(ObShape::m_fH))) {
        ObShape::m_fW = m_imageSize.width();
        ObShape::m_fH = m_imageSize.height();
    }
}

void ObWidget::onRecvMeasureMsg(eMMsg msg, int value1, int value2) {
    switch (static_cast<int>(msg)) {
    case 0:
        return;
    case 1: // shapes changed
    case 6: // current shape changed
        update();
        emit postCustomMsg(msg, value1);
        return;
    case 2: // cursor change
        if (value1 == 2) {
            setCursor(QCursor(static_cast<Qt::CursorShape>(value2)));
        } else if (value1 == 1) {
            if (value2 == 3) {
                setCursor(Qt::ArrowCursor);
            } else if (value2 == 5) {
                setCursor(QCursor(QPixmap(QStringLiteral(":/images/labelMoveCursor.png"))));
            } else if (value2 == 4) {
                setCursor(QCursor(QPixmap(QStringLiteral(":/images/dragMoveCursor.png")), 12, 10));
            }
        }
        return;
    default:
        emit postCustomMsg(msg, value1);
    }
}

bool ObWidget::saveImage(const QString& path, const bool& withLayer) {
    const QImage shown = getImage();
    if (QFileInfo(path).suffix().compare(QLatin1String("fits"), Qt::CaseInsensitive) == 0) {
        // FITS keeps neither watermark nor shapes, and the undo history stays.
        return CFits::io().writeImage(path, shown);
    }

    ObExiv2Manager* exiv = ObExiv2Manager::sharedInstance();
    const QList<ObShape*> shapes = m_mmanager->finishedShapes();
    if (withLayer) {
        // The watermark goes into the written copy only: the canvas keeps its own pixels.
        QImage out = shown.copy();
        exiv->burnWatermark(m_watermark, out);
        if (!saveImageFile(out, path)) return false;
        // The measurements are part of what was asked for: without their record the history stays
        // and the save is reported as failed.
        if (!exiv->save(path, ObViewHost::instance().getResolution(), shapes)) return false;
        m_mmanager->undoStack()->clear();
        return true;
    }

    // Flattened: the shapes become pixels of the canvas image, but only once the file is written,
    // so that a failed write loses no measurement.
    QImage burnt = shown.copy();
    exiv->burn(shapes, burnt);
    QImage out = burnt.copy();
    exiv->burnWatermark(m_watermark, out);
    if (!saveImageFile(out, path)) return false;
    replaceImage(burnt);
    m_mmanager->rmBurntShapes();
    update();
    return true;
}

bool ObWidget::saveLayerInPlace(const QString& path) {
    // The layer goes into a whole copy of the file, which takes the file's place only once written
    // (writeWhole): a full disk leaves the file as it was, its pixels never encoded again. A shape still
    // being drawn is no measurement yet: only the finished ones are stored.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    file.close();
    const bool saved = writeWhole(path, [&](const QString& to) {
        return writeFileBytes(to, bytes) &&
               ObExiv2Manager::sharedInstance()->save(to, ObViewHost::instance().getResolution(),
                                                      m_mmanager->finishedShapes());
    });
    if (!saved) return false;
    m_mmanager->undoStack()->clear();
    return true;
}

bool ObWidget::fileHoldsImage(const QString& path) const {
    const QImage shown = getImage();
    QImage file(path);
    if (shown.isNull() || file.size() != shown.size()) return false;
    return file.convertToFormat(shown.format()) == shown;
}
