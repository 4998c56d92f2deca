/*
 * Shows a stitching job in three phases: a region of the growing mosaic with the newest camera
 * frame over its place, the last region while the job ends, and then the cropped mosaic with its
 * shapes. A stitched frame has to come first: it records where the frame lies and has the region
 * read, and camera frames are dropped until that has happened. endStitch passes the processor to a
 * pool thread, and onStopFinished takes over the finished picture on the GUI thread. The live
 * image and its frame size are shared with the threads that deliver camera frames, under the frame
 * lock.
 */
#include "obstitchwidget.h"

#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/pixelops.h"
#include "shell/views/obviewhost.h"
#include "shell/views/viewtext.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QUndoStack>
#include <QtConcurrent>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The fields the session's frames not placed so far showed: libpictal counts consecutive frames not placed
// that show one field (a camera held still over it) once.
int notPlacedIn(PictalStitch* h) {
    // Starts at zero, so a call that writes nothing counts as no frames; a negative count is
    // raised to zero as well.
    int unplaced = 0;
    pictal_stitch_counts(h, nullptr, &unplaced, nullptr);
    return std::max(0, unplaced);
}
const QColor kGrey(171, 171, 171);
} // namespace

ObStitchWidget::ObStitchWidget(QWidget* parent) : ObWidget(parent), m_hintFont(QApplication::font()) {
    m_hintFont.setPixelSize(32);
}

// The task takes over this widget's hold on the handle and gives it up inside the pool thread.
// Another holder, if there is one, keeps the handle alive beyond that.
ObStitchWidget::~ObStitchWidget() {
    // A job still running: its end (the wait for libpictal) is not made here on the GUI thread.
    if (m_processor) QtConcurrent::run([p = std::move(m_processor)]() mutable { p.reset(); });
}

// Every value other than 2 and 3 gives green, so an unexpected quality still has a colour.
QColor ObStitchWidget::colorForQuality(int quality) {
    switch (quality) {
    case 2:
        return QColor(255, 255, 0);
    case 3:
        return QColor(255, 0, 0);
    default:
        return QColor(0, 255, 0);
    }
}

QImage ObStitchWidget::liveImage() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_live;
}

QSize ObStitchWidget::liveFrameSize() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_liveFrameSize;
}

// Rounding down keeps at least as many samples as the scale calls for: scale 0.3 gives 3.33 and so
// step 3, scale 0.25 gives step 4. At scale 1 and above, or at a scale that is not positive, all
// pixels are kept.
void ObStitchWidget::updateLiveStep() {
    const double s = drawScale();
    m_liveStep = s > 0 && s < 1 ? std::max(1, static_cast<int>(1.0 / s)) : 1;
}

void ObStitchWidget::installProcessor(std::shared_ptr<HPictalStitchWrapper> processor) {
    m_processor = std::move(processor);
    m_notPlaced = 0;
}

void ObStitchWidget::setExpandHint(bool on) {
    m_bExpandHint = on;
    update();
}

// The origin is the middle pixel, rounded down: 499 for a width of 1000, 500 for 1001. The two
// ObShape fields are static, so they hold the size of whichever canvas wrote them last.
void ObStitchWidget::setCanvasGeometry(int width, int height) {
    m_imageSize = QSize(width, height);
    m_origin = QPoint((width - 1) / 2, (height - 1) / 2);
    ObShape::m_fW = width;
    ObShape::m_fH = height;
}

void ObStitchWidget::setInitSize(int width, int height) {
    setCanvasGeometry(width, height);
    updateLiveStep();
    m_offset = QPoint(0, 0);
    if (m_bStarted) {
        // Centred on the newest frame.
        m_offset = QPoint(m_frameRect[0] - width / 2 + m_frameRect[2] / 2,
                          m_frameRect[1] - height / 2 + m_frameRect[3] / 2);
    }
    update();
}

// The flag gathers changes: several scroll or scale steps between two stitched frames cost a
// single read of the region.
void ObStitchWidget::markDirtyOrRepaint() {
    if (m_bStarted)
        m_bDirty = true; // the next stitched frame reads the region again and repaints
    else
        update();
}

// A change of a millionth or less is ignored. The new live step applies from the next camera
// frame; the live image already held keeps its old sampling.
void ObStitchWidget::setScale(const double& scale) {
    if (std::fabs(scale - m_fScale) <= 1e-6) return;
    m_fScale = scale;
    updateLiveStep();
    markDirtyOrRepaint();
}

void ObStitchWidget::setXOffset(int x) {
    m_offset.setX(x);
    markDirtyOrRepaint();
}

void ObStitchWidget::setYOffset(int y) {
    m_offset.setY(y);
    markDirtyOrRepaint();
}

// The signal goes out even when the mode stays the same. When tracking is switched off the view
// does not jump, because calcRoiRect has kept m_offset at the tracked position.
void ObStitchWidget::setTrack(const bool& on) {
    m_bTrack = on;
    if (m_bStarted) m_bDirty = true;
    emit trackModeChanged(on);
}

void ObStitchWidget::present(void* pixels, int canvasWidth, int canvasHeight, int frameWidth, int frameHeight,
                             int frameX, int frameY, int quality, float sharpness, int update, int resized) {
    // pixels only says that libpictal placed a frame; the pixels are read back with readdata.
    if (!pixels || !m_processor) return;
    // From here on camera frames can be accepted, once a valid region is known too.
    m_bStarted = true;
    m_frameRect[0] = frameX;
    m_frameRect[1] = frameY;
    m_frameRect[2] = frameWidth;
    m_frameRect[3] = frameHeight;
    if (m_imageSize != QSize(canvasWidth, canvasHeight) || resized != 0) {
        setCanvasGeometry(canvasWidth, canvasHeight);
        // The offset is the distance of the view's centre from the canvas's centre. With a canvas
        // 2000 wide and a frame 400 wide at x 1200, it is 1200 - 1000 + 200 = 400: the frame's
        // centre, 1400, lies 400 right of 1000.
        m_offset =
            QPoint(frameX - canvasWidth / 2 + frameWidth / 2, frameY - canvasHeight / 2 + frameHeight / 2);
        // Emitted before the region is read below, so an offset set by a listener marks the region
        // dirty and is used by that same read when tracking is off.
        emit canvasSizeChanged(m_fScale);
    }
    m_qualityColor = colorForQuality(quality);
    m_notPlaced = notPlacedIn(m_processor->h);
    // Values up to about 0.01 become zero, and paintEvent draws no sharpness bar for zero.
    m_sharpness = sharpness - 0.01f <= 1e-6f ? 0.0f : sharpness;
    if ((frameWidth != 0 || frameHeight != 0) && (frameX != 0 || frameY != 0)) updateRoiImage(update);
    // Qualified because the parameter named update hides the method.
    QWidget::update();
}

// With tracking on the region is read for each call; with it off, only when forced or after a
// change of scale, scroll position, mode or widget size. The dirty flag is cleared before the
// read, so a change made during calcRoiRect's signals counts for the next frame.
void ObStitchWidget::updateRoiImage(int force) {
    if (force == 0 && !m_bDirty && !m_bTrack) return;
    m_bDirty = false;
    calcRoiRect(m_frameRect[0], m_frameRect[1], m_frameRect[2], m_frameRect[3]);
    // Read at the screen's own density: one pixel of the region image per screen pixel.
    const int dw = static_cast<int>(m_regionRect.width() * m_fScale);
    const int dh = static_cast<int>(m_regionRect.height() * m_fScale);
    // Leaves the previous region image in place when the scale is so small that a side truncates
    // to zero.
    if (dw <= 0 || dh <= 0 || !m_processor) return;
    m_region = QImage(dw, dh, QImage::Format_RGB888);
    if (m_region.isNull()) return;
    // Makes the painter treat the image in logical units: 1000 pixels at a ratio of 2 cover 500
    // units of the widget.
    m_region.setDevicePixelRatio(devicePixelRatioF());
    pictal_stitch_readdata(m_processor->h, m_region.bits(), dw, dh, m_regionRect.x(), m_regionRect.y(),
                           m_regionRect.width(), m_regionRect.height());
}

// Finds the part of the canvas that the widget covers. A widget 800 wide at draw scale 0.25 sees
// 3200 canvas pixels; tracking a frame 1000 wide at x 7000 puts the left edge at 7000 - 1600 + 500
// = 5900.
void ObStitchWidget::calcRoiRect(const int& x, const int& y, const int& w, const int& h) {
    int vw = static_cast<int>(width() / drawScale());
    int vh = static_cast<int>(height() / drawScale());
    const int cw = m_imageSize.width();
    const int ch = m_imageSize.height();
    int left, top;
    if (m_bTrack) {
        left = x - vw / 2 + w / 2;
        top = y + h / 2 - vh / 2;
    } else {
        left = cw / 2 - vw / 2 + m_offset.x();
        top = ch / 2 - vh / 2 + m_offset.y();
    }
    if (vw <= cw && vh <= ch) {
        // Pulls the region back inside the canvas: on a canvas 8000 wide, the 5900 above becomes
        // 8000 - 3200 = 4800.
        left = qBound(0, left, cw - vw);
        top = qBound(0, top, ch - vh);
    }
    if (cw < vw) {
        left = 0;
        vw = cw;
    }
    if (ch < vh) {
        top = 0;
        vh = ch;
    }
    // QRect's second point is inclusive, hence the -1: left 4800 and width 3200 end at 7999.
    m_regionRect = QRect(QPoint(left, top), QPoint(left + vw - 1, top + vh - 1));
    m_bRegionValid = m_regionRect.isValid();
    if (m_bTrack) {
        const QPoint centre((m_regionRect.left() + m_regionRect.right()) / 2,
                            (m_regionRect.top() + m_regionRect.bottom()) / 2);
        // Taken from the clamped region, not from the frame, so the offset matches what is shown.
        // In the example the centre is 6399, the origin 3999 and the offset 2400, which leads back
        // to left 4800 when tracking ends.
        m_offset = centre - m_origin;
        // The scroll bars count in tens of canvas pixels: an offset of 2400 sets the bar to 240.
        emit changeHorScrollValue(m_offset.x() / 10);
        emit changeVerScrollValue(m_offset.y() / 10);
    }
}

// May run on a capture thread. The pixels are sampled before it returns, so the caller's buffer is
// not needed afterwards.
void ObStitchWidget::storeLive(const uchar* src, int width, int height, const OrbcamImagePtr* frame) {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // A frame of another size gets a live image of its own size: it is never copied into the image
        // made for an earlier size.
        const int step = m_liveStep;
        // Rounded up to count the partial last step: a width of 1001 at step 4 keeps columns 0, 4,
        // up to 1000, which is 251.
        const QSize kept((width + step - 1) / step, (height + step - 1) / step);
        if (m_live.size() != kept) m_live = QImage(kept, QImage::Format_RGB888);
        if (m_live.isNull()) return;
        // The full size is kept beside the sampled image because painting needs the frame's extent
        // on the canvas.
        m_liveFrameSize = QSize(width, height);
        sampleRgb24(src, width, height, step, m_live);
        if (frame) m_frame = *frame;
    }
    // A widget may only be repainted from its own thread, so other threads queue the update
    // instead.
    if (QThread::currentThread() == thread())
        update();
    else
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

// Before the first stitched frame there is no place on the canvas to draw a camera frame at, so it
// is dropped.
void ObStitchWidget::present(void* pixels, int width, int height) {
    if (!m_bStarted || !m_bRegionValid || !pixels || width <= 0 || height <= 0) return;
    storeLive(static_cast<const uchar*>(pixels), width, height, nullptr);
}

void ObStitchWidget::present(const OrbcamImagePtr& frame) {
    if (!m_bStarted || !m_bRegionValid || !frame.info || !frame.image8) return;
    // The SDK's pixels are copied: the camera gives the frame back when the next one comes.
    storeLive(static_cast<const uchar*>(frame.image8), static_cast<int>(frame.info->width),
              static_cast<int>(frame.info->height), &frame);
}

void ObStitchWidget::endStitch() {
    m_bStarted = false;
    m_bTrack = false;
    m_bDirty = false;
    emit trackModeChanged(false);
    m_mmanager->rmAllObjects();
    m_mmanager->undoStack()->clear();
    // Without a processor there is no job to wait for, and stopFinished is not emitted. A repeated
    // call ends here too, since the first one moved the processor away.
    if (!m_processor) return;
    m_stopWatcher = new QFutureWatcher<StitchResult>(this);
    // Connected before the future is set, so that a task which ends at once is still noticed.
    connect(m_stopWatcher, &QFutureWatcherBase::finished, this, &ObStitchWidget::onStopFinished);
    m_stopWatcher->setFuture(
        QtConcurrent::run([p = std::move(m_processor)]() mutable { return finishStitch(std::move(p)); }));
    m_processor.reset();
    update();
}

// Runs on a pool thread and works only on the handle and its own result, never on the widget. The
// job is stopped before the crop rectangle, the count and the pixels are asked for, so all three
// describe the final mosaic.
ObStitchWidget::StitchResult ObStitchWidget::finishStitch(std::shared_ptr<HPictalStitchWrapper> processor) {
    StitchResult r;
    pictal_stitch_stop(processor->h, 0, 0);
    int x = 0, y = 0, w = 0, h = 0;
    pictal_stitch_cropparams(processor->h, &x, &y, &w, &h);
    r.notPlaced = notPlacedIn(processor->h);
    if (w > 0 && h > 0) {
        // Set before the image is allocated, so onStopFinished can tell a failed allocation (a
        // size but a null image) from a job without a mosaic (no size).
        r.size = QSize(w, h);
        r.image = QImage(w, h, QImage::Format_RGB888);
        // Source and target have the same size, so the crop is read at full resolution whatever
        // the display scale.
        if (!r.image.isNull()) pictal_stitch_readdata(processor->h, r.image.bits(), w, h, x, y, w, h);
    }
    processor.reset(); // the last holder deletes the handle here, off the GUI thread
    return r;
}

void ObStitchWidget::onStopFinished() {
    const StitchResult r = m_stopWatcher->result();
    m_stopWatcher->deleteLater();
    // Cleared before the message box and the signals below, so code run from them no longer finds
    // the ended job's watcher.
    m_stopWatcher = nullptr;
    m_notPlaced = r.notPlaced;
    if (!r.size.isEmpty()) {
        if (r.image.isNull()) {
            ObViewHost& host = ObViewHost::instance();
            host.runMessageBox(host.dialogParent(), viewText("ids_stitchfail"), ObMessageBox::Ok,
                               ObMessageBox::Ok);
        } else {
            // The crop becomes the new canvas, centred by the zero offset; image and geometry are
            // both in place before the size change is announced.
            setCanvasGeometry(r.size.width(), r.size.height());
            m_offset = QPoint(0, 0);
            m_image = r.image;
            emit canvasSizeChanged(m_fScale);
        }
    }
    update();
    emit stopFinished();
}

void ObStitchWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing); // Qt 5.15: the high-quality hint is this one
    p.fillRect(e->rect(), kGrey);
    const QPointF centre = QRectF(rect()).center();
    // Tested first because endStitch has already cleared m_bStarted by the time the job is ending.
    if (isFinishing()) {
        // The mosaic as last shown, under the word that the job is ending.
        if (!m_region.isNull()) {
            const QPointF c = QRectF(rect()).center();
            const QSizeF shown = QSizeF(m_region.size()) / m_region.devicePixelRatioF();
            p.drawImage(QPointF(c.x() - shown.width() / 2.0, c.y() - shown.height() / 2.0), m_region);
        }
        QFont f = m_hintFont;
        p.setFont(f);
        p.setPen(Qt::red);
        p.drawText(rect(), Qt::AlignCenter, viewText("ids_stitchstopping"));
    } else if (m_bStarted) {
        if (!m_region.isNull()) {
            const QPointF c = QRectF(e->rect()).center();
            const QSizeF shown = QSizeF(m_region.size()) / m_region.devicePixelRatioF();
            p.drawImage(QPointF(c.x() - shown.width() / 2.0, c.y() - shown.height() / 2.0), m_region);
        }
        // Only a reference is taken under the lock; the drawing happens outside it, so a capture
        // thread is not held up by a repaint.
        QImage live;
        QSize liveSize;
        {
            std::lock_guard<std::mutex> lock(m_frameLock);
            live = m_live;
            liveSize = m_liveFrameSize;
        }
        if (!live.isNull() && m_regionRect.isValid()) {
            p.save();
            p.translate(centre);
            p.scale(drawScale(), drawScale());
            const QPoint regionCentre((m_regionRect.left() + m_regionRect.right()) / 2,
                                      (m_regionRect.top() + m_regionRect.bottom()) / 2);
            // Moves from the view's centre to the frame's centre, in canvas pixels. With the
            // region centred at 6399 and a frame 1000 wide at x 7000, the shift is 7500 - 6399 =
            // 1101 to the right.
            p.translate(m_frameRect[0] + m_frameRect[2] / 2 - regionCentre.x(),
                        m_frameRect[1] + m_frameRect[3] / 2 - regionCentre.y());
            // Has the full frame size, so a sampled live image is stretched back to its true
            // extent: 251 kept columns cover 1001 canvas pixels.
            const QRectF img(-liveSize.width() / 2.0, -liveSize.height() / 2.0, liveSize.width(),
                             liveSize.height());
            p.drawImage(img, live);
            p.setPen(QPen(m_qualityColor, 6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.setBrush(Qt::NoBrush);
            // Pushed out by half the pen's width of 6, so the coloured outline surrounds the frame
            // without covering its pixels.
            p.drawRect(img.adjusted(-3, -3, 3, 3));
            if (m_sharpness > FLT_EPSILON) {
                const QColor grey(98, 98, 98);
                p.setPen(QPen(grey, 4));
                const QRectF bar(QPointF(img.left() - 2, img.top() - 35),
                                 QPointF(img.right() + 2, img.top() - 12));
                p.drawRect(bar);
                // The filled part is proportional to the sharpness: a frame 1000 wide at 0.5 fills
                // 502 of 1004.
                p.fillRect(QRectF(bar.left(), bar.top(), static_cast<int>((img.width() + 4) * m_sharpness),
                                  bar.height()),
                           grey);
                p.setPen(QPen(QColor(10, 10, 10), 4));
                p.drawText(QRectF(img.left() - 2, img.top() - 35, img.width() + 4, 24), Qt::AlignLeft,
                           QString::number(m_sharpness * 100, 'f', 1));
            }
            if (m_bExpandHint) {
                p.setPen(Qt::red);
                QFont f = m_hintFont;
                // Divided by the scale that the painter applies, so the text keeps its size on
                // screen: at 0.25 the font is set to 80 points and appears as 20.
                f.setPointSizeF(20 / drawScale());
                p.setFont(f);
                const int lineHeight = QFontMetrics(f).height();
                p.drawText(
                    QRectF(img.left() + 10, img.bottom() + 1 - 10 - lineHeight, img.width() - 20, lineHeight),
                    Qt::AlignLeft, viewText("ids_stitchexpand"));
            }
            p.restore();
        }
    } else if (!m_image.isNull()) {
        p.save();
        p.translate(centre);
        p.scale(drawScale(), drawScale());
        p.translate(-m_offset);
        // Places the image so that its origin pixel falls on coordinate (0, 0), the same system
        // the shapes are drawn in below.
        p.drawImage(QRect(-m_origin, m_image.size()), m_image);
        p.restore();
    }
    p.save();
    p.translate(centre);
    p.scale(drawScale(), drawScale());
    p.translate(-m_offset);
    // Static and shared by all shapes, so it is set again before each paint of this canvas's
    // shapes.
    ObShape::m_offset = -QPointF(m_origin);
    p.setClipRect(QRect(-m_origin, m_imageSize));
    m_mmanager->paint(p);
    p.restore();
    if (m_notPlaced > 0) {
        // Over the canvas, never in the mosaic: a mosaic with frames missing does not look whole.
        QFont f = QApplication::font();
        f.setPixelSize(18);
        p.setFont(f);
        const QString said = viewText("ids_stitchnotplaced").arg(m_notPlaced);
        // The margins widen the box around the text: 100 x 20 becomes 112 x 26, which is then
        // moved to (8, 8) in widget coordinates, unaffected by scale and scrolling.
        const QRect box = QFontMetrics(f).boundingRect(said).adjusted(-6, -3, 6, 3);
        const QRect at(QPoint(8, 8), box.size());
        p.fillRect(at, QColor(255, 255, 255, 200));
        p.setPen(Qt::red);
        p.drawText(at, Qt::AlignCenter, said);
    }
    p.end();
    QWidget::paintEvent(e);
}

void ObStitchWidget::mousePressEvent(QMouseEvent* e) {
    m_mmanager->mousePress(e, mapToImageCoord(eventPos(e)));
    QWidget::mousePressEvent(e);
}

void ObStitchWidget::mouseMoveEvent(QMouseEvent* e) {
    m_mmanager->mouseMove(mapToImageCoord(eventPos(e)));
    QWidget::mouseMoveEvent(e);
}

void ObStitchWidget::mouseReleaseEvent(QMouseEvent* e) {
    m_mmanager->mouseRelease(e, mapToImageCoord(eventPos(e)));
    update();
    QWidget::mouseReleaseEvent(e);
}

// The measurement manager is asked first; only a double click it does not take switches tracking.
void ObStitchWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (m_mmanager->mouseDoubleClick(e, mapToImageCoord(eventPos(e)))) return;
    m_bTrack = !m_bTrack;
    if (m_bStarted) m_bDirty = true;
    emit trackModeChanged(m_bTrack);
}

// Another widget size covers another part of the canvas, so the next stitched frame has to read
// the region again.
void ObStitchWidget::resizeEvent(QResizeEvent* e) {
    if (m_bStarted) m_bDirty = true;
    QWidget::resizeEvent(e);
}
