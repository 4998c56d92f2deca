#include "obpresentwidget.h"

#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "shell/core/pixelops.h"
#include "shell/views/obauxrect.h"
#include "shell/views/obviewhost.h"
#include "shell/views/viewtext.h"

#include <pictal.h>

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

const QColor kGrey(171, 171, 171);

// Creation order and look of the rectangles (type = index + 1).
struct RectRow {
    const char* key;
    Qt::GlobalColor color;
};
constexpr RectRow kRects[6] = {
    {"ids_whitebalance", Qt::red}, // 1 white balance
    {"ids_blackbalance", Qt::red}, // 2 black balance
    {"ids_autoe", Qt::green},      // 3 automatic exposure
    {"ids_farea", Qt::red},        // 4 focus area
    {"ids_capture", Qt::blue},     // 5 region of interest
    {"ids_live", Qt::yellow},      // 6 classification
};
// Paint order, and the order in which the pointer is offered to them (the focus area is placed by
// clicking and never offered).
constexpr eAuxRectType kPaintOrder[] = {AUX_BB, AUX_WB, AUX_AE, AUX_FOCUS, AUX_ROI, AUX_CLASSIFY};
constexpr eAuxRectType kFocusOrder[] = {AUX_BB, AUX_WB, AUX_AE, AUX_ROI, AUX_CLASSIFY};

// QImage::pixel's answer outside the image.
constexpr QRgb kOutOfRange = 12345;

int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool validType(eAuxRectType type) {
    return type >= AUX_WB && type <= AUX_CLASSIFY;
}

// The edge detector reads 3-byte (kind 0) or 4-byte (kind 3) pixels of 8-bit samples; deeper images
// are searched on an 8-bit copy.
QImage edgeSource(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_RGB888 || image.depth() == 32) return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

int edgeKind(QImage::Format format) {
    return format == QImage::Format_RGB888 ? 0 : 3;
}

// Adds n samples to n sums. The runs of a fixed length, and the promise that the two do not overlap,
// let the compiler turn the adds into vector adds at -O2.
template <typename T, typename Col>
void addSamples(Col* __restrict sums, const T* __restrict in, size_t n) {
    constexpr size_t kRun = 32;
    size_t i = 0;
    for (; i + kRun <= n; i += kRun) {
        for (size_t j = 0; j < kRun; ++j) sums[i + j] = static_cast<Col>(sums[i + j] + in[i + j]);
    }
    for (; i < n; ++i) sums[i] = static_cast<Col>(sums[i] + in[i]);
}

// Averages each factor x factor block of src into one pixel of dst (ceil(size / factor) pixels); the
// blocks of the last column and row hold what is left of the image. T is the sample type, C the
// samples per pixel; Col sums a column of a block (factor samples), Sum a whole block. The rows of a
// block are first summed down the columns, over contiguous samples, then each row of column sums
// across, which is 1/factor of the work.
template <typename T, int C, typename Col, typename Sum>
void averageBlocks(const QImage& src, int factor, QImage& dst) {
    const int w = src.width(), h = src.height();
    const int rw = dst.width(), rh = dst.height();
    const size_t n = static_cast<size_t>(w) * C;
    std::vector<Col> cols(n);
    for (int ry = 0; ry < rh; ++ry) {
        std::fill(cols.begin(), cols.end(), Col(0));
        const int y0 = ry * factor, y1 = std::min(y0 + factor, h);
        for (int y = y0; y < y1; ++y) {
            addSamples(cols.data(), reinterpret_cast<const T*>(src.constScanLine(y)), n);
        }
        T* out = reinterpret_cast<T*>(dst.scanLine(ry));
        const Col* col = cols.data();
        for (int rx = 0; rx < rw; ++rx, out += C) {
            const int blockW = std::min(factor, w - rx * factor);
            Sum sum[C] = {};
            for (int i = 0; i < blockW; ++i, col += C) {
                for (int c = 0; c < C; ++c) sum[c] += col[c];
            }
            const Sum count = static_cast<Sum>(blockW) * static_cast<Sum>(y1 - y0);
            for (int c = 0; c < C; ++c) out[c] = static_cast<T>((sum[c] + count / 2) / count);
        }
    }
}

constexpr int kMaxFactor = 256;

// The reduction of image by an integer factor, averaging areas: bilinear sampling, which the painter
// does, only filters reductions down to half size; below that a fine pattern folds into false colour.
// The result is written into *reduced, whose pixels are reused when they fit.
void reduceByArea(const QImage& image, int factor, QImage* reduced) {
    QImage src = image;
    switch (src.format()) {
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
        break;
    default:
        // Samples that are not whole bytes or words, a palette, or alpha not yet multiplied in.
        src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                        : QImage::Format_RGB32);
    }
    const QSize size((src.width() + factor - 1) / factor, (src.height() + factor - 1) / factor);
    if (reduced->size() != size || reduced->format() != src.format() || !reduced->isDetached()) {
        *reduced = QImage(size, src.format());
    }
    if (reduced->isNull()) return;
    switch (src.format()) {
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        averageBlocks<uchar, 3, quint16, quint32>(src, factor, *reduced);
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        averageBlocks<uchar, 1, quint16, quint32>(src, factor, *reduced);
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        averageBlocks<quint16, 4, quint32, quint64>(src, factor, *reduced);
        break;
    case QImage::Format_Grayscale16:
        averageBlocks<quint16, 1, quint32, quint64>(src, factor, *reduced);
        break;
    default:
        averageBlocks<uchar, 4, quint16, quint32>(src, factor, *reduced);
    }
}

} // namespace

ObPresentWidget::ObPresentWidget(bool withAuxRects, QWidget* parent)
    : ObWidget(parent), m_bAuxRects(withAuxRects), m_clock(&monotonicMs) {
    if (m_bAuxRects) {
        for (int i = 0; i < 6; ++i) {
            auto* r =
                new ObAuxRect(viewText(kRects[i].key), QColor(kRects[i].color), eAuxRectType(i + 1), this);
            connect(r, &ObAuxRect::sizeChanged, this, &ObPresentWidget::auxRectChanged);
            connect(r, &ObAuxRect::sizeChangedFini, this, &ObPresentWidget::auxRectChangedFini);
            m_rects[i] = r;
        }
    }
}

ObPresentWidget::~ObPresentWidget() {
    // A reduction under way publishes into this canvas: it ends first.
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_reduceQuit = true;
    }
    m_reduceWake.notify_one();
    if (m_reduceThread.joinable()) m_reduceThread.join();
    // A running edge job uses the detector of this canvas. Its finished notice, if still queued, goes
    // with this object.
    {
        std::lock_guard<std::mutex> lock(m_edgeLock);
        m_edgeQuit = true;
    }
    m_edgeWake.notify_one();
    if (m_edgeThread.joinable()) m_edgeThread.join();
    {
        // The finished job's last step was under this lock; taking it orders the teardown after it.
        std::lock_guard<std::mutex> lock(m_frameLock);
    }
    m_curRect = nullptr;
    for (ObAuxRect*& r : m_rects) {
        delete r;
        r = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_edgeLock);
    deleteDetectorLocked();
}

void ObPresentWidget::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_clock = clock ? std::move(clock) : Clock(&monotonicMs);
}

unsigned ObPresentWidget::rateForPixels(long long n) {
    if (n >= 15200000) return 15;
    if (n >= 12000000) return 25;
    if (n >= 4920320) return 35;
    return 50;
}

unsigned ObPresentWidget::displayRate() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_displayRate;
}

OrbcamImagePtr ObPresentWidget::presentedFrame() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_frame;
}

bool ObPresentWidget::isGuiThread() const {
    return QThread::currentThread() == thread();
}

QImage ObPresentWidget::getImage() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_image;
}

void ObPresentWidget::releaseImage(QImage& image) const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    image = QImage();
}

void ObPresentWidget::replaceImage(const QImage& image) {
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_image = image;
}

void ObPresentWidget::initImageLocked(int width, int height, QImage::Format format) {
    m_image = QImage(width, height, format);
    if (!m_image.isNull()) m_image.fill(kGrey);
    m_spare = QImage();
    m_shownIsFrame = false;
    m_shownReduced = QImage();
    m_shownReducedKey = 0;
    m_reduceJob = ReduceJob();
    m_reduceJobPending = false;
    m_imageSize = QSize(width, height);
    m_origin = QPoint((width - 1) / 2, (height - 1) / 2);
    m_offset = QPoint(0, 0);
    m_displayRate = rateForPixels(static_cast<long long>(width) * height);
}

void ObPresentWidget::afterInit(int width, int height, QImage::Format format) {
    ObShape::m_fW = width;
    ObShape::m_fH = height;
    if (m_bAuxRects) {
        ObAuxRect::m_iMaxW = width;
        ObAuxRect::m_iMaxH = height;
    }
    std::lock_guard<std::mutex> lock(m_edgeLock);
    if (m_edge) {
        deleteDetectorLocked();
        const QImage::Format f = edgeSource(QImage(1, 1, format)).format();
        createDetectorLocked(edgeKind(f), QSize(width, height), ObViewHost::instance().autoEdgeRadius());
    }
}

void ObPresentWidget::createDetectorLocked(int kind, const QSize& size, int radius) {
    m_edge = pictal_edge_new(kind, size.width(), size.height(), radius);
    m_edgeKind = kind;
    m_edgeSize = size;
}

void ObPresentWidget::setInitSize(int width, int height, QImage::Format format) {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        initImageLocked(width, height, format);
    }
    afterInit(width, height, format);
    update();
}

bool ObPresentWidget::passGate() {
    std::lock_guard<std::mutex> lock(m_frameLock);
    const int64_t now = m_clock();
    const int64_t interval = 1000 / m_displayRate;
    if (m_lastDisplay >= 0 && now - m_lastDisplay < interval) return false;
    m_lastDisplay = now;
    return true;
}

void ObPresentWidget::present(const QImage& image) {
    if (!passGate()) return;
    bool resized = false;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (image.size() != m_imageSize) {
            initImageLocked(image.width(), image.height(), image.format());
            resized = true;
        }
        m_image = image.copy();
        m_shownIsFrame = false;
    }
    if (resized) afterInit(image.width(), image.height(), image.format());
    frameArrived();
}

void ObPresentWidget::present(void* pixels, int width, int height) {
    if (!passGate() || !pixels) return;
    QImage::Format format;
    int stride;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (QSize(width, height) != m_imageSize) return;
        format = m_image.format();
        stride = m_image.bytesPerLine(); // the source rows have the canvas pitch
    }
    presentCopy(static_cast<const uchar*>(pixels), width, height, format, stride, nullptr);
}

void ObPresentWidget::present(const OrbcamImagePtr& frame) {
    if (!passGate()) return;
    if (!frame.info || !frame.image8) return;
    // The frame's 8-bit image is 24-bit RGB with rows padded to 4 bytes; it is shown as RGB888
    // whatever format the canvas was sized with, so that no row is read past its end.
    const int width = static_cast<int>(frame.info->width);
    const int height = static_cast<int>(frame.info->height);
    presentCopy(static_cast<const uchar*>(frame.image8), width, height, QImage::Format_RGB888,
                static_cast<int>(frameStride(width, 24)), &frame);
}

void ObPresentWidget::presentCopy(const uchar* src, int width, int height, QImage::Format format,
                                  int srcStride, const OrbcamImagePtr* frame) {
    // The reduction of the frame for the painter (paintSource), made before the frame is shown: off the
    // GUI thread by the caller's thread, for a frame given on it by the reduction worker. Below half
    // size it is the work of a whole pass over the frame, which the GUI thread does only for a still
    // image given on it.
    const int factor = m_paintFactor;
    const QSize size(width, height);
    QImage target;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (size != m_imageSize) return; // the canvas must be sized first
        if (m_reduceJobPending && !m_reduceJob.shownOnly) {
            // A frame still waiting for the reduction worker is dropped for this newer one, whose pixels
            // go into its image.
            target = std::move(m_reduceJob.image);
            m_reduceJob = ReduceJob();
            m_reduceJobPending = false;
        } else {
            std::swap(target, m_spare);
        }
        // The image replaced last is reused when no painter or edge job still holds it; they give
        // their references up under this lock.
        if (target.size() != size || target.format() != format || !target.isDetached()) target = QImage();
    }
    if (target.isNull()) target = QImage(size, format);
    if (target.isNull()) return; // out of memory: the frame is dropped

    const int dstStride = target.bytesPerLine();
    uchar* dst = target.bits();
    if (dstStride == srcStride) {
        std::memcpy(dst, src, static_cast<size_t>(dstStride) * height);
    } else {
        const int row = std::min(dstStride, srcStride);
        for (int y = 0; y < height; ++y) {
            std::memcpy(dst + static_cast<size_t>(y) * dstStride, src + static_cast<size_t>(y) * srcStride,
                        row);
        }
    }

    if (factor > 0 && isGuiThread()) {
        // A frame copied on the GUI thread goes to the reduction worker, which shows it once reduced; a
        // frame still waiting there is replaced by this newer one.
        {
            std::lock_guard<std::mutex> lock(m_frameLock);
            if (size != m_imageSize) return;
            m_reduceJob = ReduceJob();
            m_reduceJob.image = std::move(target);
            if (frame) m_reduceJob.frame = *frame;
            m_reduceJob.hasFrame = frame != nullptr;
            m_reduceJobPending = true;
            if (!m_reduceThread.joinable())
                m_reduceThread = std::thread(&ObPresentWidget::reduceWorker, this);
        }
        m_reduceWake.notify_one();
        return;
    }
    QImage reduced;
    if (factor > 0) reduce(target, factor, &reduced, true);
    publish(std::move(target), frame, std::move(reduced), factor);
}

void ObPresentWidget::publish(QImage image, const OrbcamImagePtr* frame, QImage reduced, int factor) {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (image.size() != m_imageSize) return; // resized meanwhile: this frame no longer fits
        std::swap(m_spare, m_image);
        std::swap(m_image, image);
        if (frame) m_frame = *frame;
        m_shownIsFrame = true;
        m_shownReduced = std::move(reduced);
        m_shownReducedKey = m_shownReduced.isNull() ? 0 : m_image.cacheKey();
        m_shownReducedFactor = factor;
    }
    frameArrived();
}

void ObPresentWidget::reduce(const QImage& image, int factor, QImage* reduced, bool frame) {
    if (frame) {
        const long tid = static_cast<long>(::gettid());
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_reductionThreads.contains(tid)) m_reductionThreads.append(tid);
    }
    reduceByArea(image, factor, reduced);
}

QList<long> ObPresentWidget::reductionThreads() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_reductionThreads;
}

void ObPresentWidget::reduceWorker() {
    std::unique_lock<std::mutex> lock(m_frameLock);
    QImage reduced;
    for (;;) {
        m_reduceWake.wait(lock, [this] { return m_reduceQuit || m_reduceJobPending; });
        if (m_reduceQuit) break;
        ReduceJob job = std::move(m_reduceJob);
        m_reduceJob = ReduceJob();
        m_reduceJobPending = false;
        // A new frame is reduced by the factor the painter uses now (the scale may have changed since).
        const int factor = job.shownOnly ? job.factor : m_paintFactor.load();
        lock.unlock();
        if (factor > 0) reduce(job.image, factor, &reduced, true);
        if (job.shownOnly) {
            lock.lock();
            // The shown frame at a new scale: its reduction, unless another frame is shown by now.
            if (m_image.cacheKey() == job.image.cacheKey() && !reduced.isNull()) {
                m_shownReduced = reduced;
                m_shownReducedKey = m_image.cacheKey();
                m_shownReducedFactor = factor;
                QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
            }
            job = ReduceJob(); // the reference to the shown image goes under the frame lock
        } else {
            publish(std::move(job.image), job.hasFrame ? &job.frame : nullptr, reduced, factor);
            lock.lock();
        }
        // The reduction shown holds these pixels now: the next one gets a buffer of its own.
        reduced = QImage();
    }
}

void ObPresentWidget::frameArrived() {
    if (isGuiThread()) {
        startCalcThread();
        update();
        return;
    }
    // From a capture thread: one pending notice at a time reaches the GUI thread.
    if (!m_framePosted.exchange(true)) {
        // Queued by name: Qt builds and frees the posted call itself, so no closure of ours crosses
        // threads through Qt's event queue.
        QMetaObject::invokeMethod(this, "onFramePosted", Qt::QueuedConnection);
    }
}

void ObPresentWidget::onFramePosted() {
    m_framePosted.store(false);
    startCalcThread();
    update();
}

void ObPresentWidget::setScale(const double& scale) {
    if (std::fabs(scale - m_fScale) <= 1e-6) return;
    m_fScale = scale;
    if (m_bAuxRects) ObAuxRect::m_fScale = drawScale();
    update();
}

ObAuxRect* ObPresentWidget::auxRect(eAuxRectType type) const {
    return (m_bAuxRects && validType(type)) ? m_rects[type - 1] : nullptr;
}

void ObPresentWidget::setAuxRect(eAuxRectType type, const QRect& rect) {
    if (ObAuxRect* r = auxRect(type)) r->setAuxRect(rect);
    update();
}

void ObPresentWidget::hideAuxRect(eAuxRectType type, const bool& hide) {
    if (ObAuxRect* r = auxRect(type)) r->setHidden(hide);
    update();
}

void ObPresentWidget::setAuxRectInfo(eAuxRectType type, const QString& text) {
    if (ObAuxRect* r = auxRect(type)) r->setInfo(text);
}

void ObPresentWidget::setAuxRectInfoColors(eAuxRectType type, const QHash<QString, QColor>& colors) {
    if (type != AUX_CLASSIFY) return;
    if (ObAuxRect* r = auxRect(type)) r->setInfoColors(colors);
}

QRgb ObPresentWidget::getImageValue(int x, int y) const {
    QImage image = getImage();
    const QRgb value = image.isNull()      ? qRgba(0, 0, 0, 255)
                       : image.valid(x, y) ? image.pixel(x, y)
                                           : kOutOfRange;
    releaseImage(image);
    return value;
}

ObAuxRect* ObPresentWidget::getFocusedAuxRect(const QPointF& point) const {
    if (!m_bAuxRects) return nullptr;
    for (eAuxRectType t : kFocusOrder) {
        if (m_rects[t - 1]->hasFocus(point)) return m_rects[t - 1];
    }
    return nullptr;
}

void ObPresentWidget::updateCursor(ePOS pos) {
    switch (pos) {
    case POS_INSIDE:
        setCursor(Qt::SizeAllCursor);
        break;
    case POS_TOPLEFT:
    case POS_BOTTOMRIGHT:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case POS_TOP:
    case POS_BOTTOM:
        setCursor(Qt::SizeVerCursor);
        break;
    case POS_TOPRIGHT:
    case POS_BOTTOMLEFT:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case POS_LEFT:
    case POS_RIGHT:
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
    }
}

bool ObPresentWidget::hasEdgeDetector() const {
    std::lock_guard<std::mutex> lock(m_edgeLock);
    return m_edge != nullptr;
}

void ObPresentWidget::deleteDetectorLocked() {
    if (m_edge) pictal_edge_delete(m_edge);
    m_edge = nullptr;
}

QPointF ObPresentWidget::getEdge(const QPointF& point, const QImage& image) {
    ObViewHost& host = ObViewHost::instance();
    return snapEdge(point, image, host.autoEdgeEnable(), host.autoEdgeRadius());
}

QPointF ObPresentWidget::snapEdge(const QPointF& point, const QImage& image, bool enable, int radius) {
    if (!enable) {
        std::lock_guard<std::mutex> lock(m_edgeLock);
        deleteDetectorLocked();
        return point;
    }
    const QImage src = edgeSource(image);
    if (src.isNull()) return point;
    const int kind = edgeKind(src.format());
    std::lock_guard<std::mutex> lock(m_edgeLock);
    // The detector reads the pixels with the geometry it was made for: an image of another size or
    // layout (an older frame still held by a job, a new still image) gets a detector of its own.
    if (m_edge && (m_edgeSize != src.size() || m_edgeKind != kind)) deleteDetectorLocked();
    if (!m_edge) {
        createDetectorLocked(kind, src.size(), radius);
        if (!m_edge) return point;
    }
    int x = static_cast<int>(point.x());
    int y = static_cast<int>(point.y());
    if (pictal_edge_get(m_edge, src.constBits(), &x, &y, radius) != 0) return point;
    return QPointF(x, y);
}

void ObPresentWidget::startCalcThread() {
    if (!m_bAuxRects || m_bEdgeBusy) return;
    ObViewHost& host = ObViewHost::instance();
    if (!host.autoEdgePrediction()) return;
    m_bEdgeBusy = true;
    // Pointer, settings and a reference to the shown image are taken here on the GUI thread; the job
    // only searches.
    const QPointF ip = mapToImageCoord(QPointF(mapFromGlobal(QCursor::pos())));
    const bool enable = host.autoEdgeEnable();
    const int radius = host.autoEdgeRadius();
    // One worker thread for all jobs, with a plain mutex and condition variable: the hand-over and
    // the result under m_edgeLock order everything the GUI thread wrote before and reads after (Qt's
    // thread pool would hide that ordering from the thread sanitizer). The notice is queued by name so
    // that Qt owns the posted call.
    EdgeJob job{ip, getImage(), enable, radius}; // the frame lock is never taken under m_edgeLock
    {
        std::lock_guard<std::mutex> lock(m_edgeLock);
        m_edgeJob = std::move(job);
        m_edgeJobPending = true;
    }
    if (!m_edgeThread.joinable()) m_edgeThread = std::thread(&ObPresentWidget::edgeWorker, this);
    m_edgeWake.notify_one();
}

void ObPresentWidget::edgeWorker() {
    std::unique_lock<std::mutex> lock(m_edgeLock);
    for (;;) {
        m_edgeWake.wait(lock, [this] { return m_edgeQuit || m_edgeJobPending; });
        if (m_edgeQuit) break;
        EdgeJob job = std::move(m_edgeJob);
        m_edgeJob = EdgeJob();
        m_edgeJobPending = false;
        const long tid = static_cast<long>(::gettid());
        if (!m_edgeJobThreads.contains(tid)) m_edgeJobThreads.append(tid);
        lock.unlock(); // the search takes m_edgeLock for the detector itself
        const QPointF edge = snapEdge(job.point, job.image, job.enable, job.radius);
        releaseImage(job.image);
        lock.lock();
        m_edgeJobResult = edge;
        QMetaObject::invokeMethod(this, "onEdgeJobFinished", Qt::QueuedConnection);
    }
    // A job not yet taken keeps a reference to a shown image: it goes under the frame lock as well.
    if (m_edgeJobPending) {
        QImage left = std::move(m_edgeJob.image);
        m_edgeJobPending = false;
        lock.unlock();
        releaseImage(left);
    }
}

QList<long> ObPresentWidget::edgeJobThreads() const {
    std::lock_guard<std::mutex> lock(m_edgeLock);
    return m_edgeJobThreads;
}

void ObPresentWidget::onEdgeJobFinished() {
    {
        std::lock_guard<std::mutex> lock(m_edgeLock);
        m_edgePt = m_edgeJobResult;
    }
    m_bEdgeBusy = false;
}

int ObPresentWidget::reductionFactor(double scale) {
    if (scale > 0.5 + 1e-9 || scale <= 0) return 0;
    // Reduced by an even factor to between 1/2 and 1 of screen size (2 x floor(1 / (2 x scale)) does
    // that for every scale up to 1/2), the rest is left to the painter's bilinear sampling. Half size
    // itself is reduced too (by 2, then drawn one to one): the painter's bilinear sampling at exactly
    // one half can land on single pixels and shows a pattern of two pixels as stripes of its colours. Even,
    // so that every block holds whole periods of a pattern of two pixels, such as the colour filter's: blocks
    // of an odd size keep 1/factor of it. At most kMaxFactor (a column of 8-bit samples is summed in 16
    // bits); the zoom goes down to 1 %.
    const double half = std::floor(0.5 / scale + 1e-9);
    return 2 * static_cast<int>(std::min(half, kMaxFactor / 2.0));
}

QImage ObPresentWidget::paintSource(const QImage& shown, QRectF* source) {
    *source = QRectF(QPointF(0, 0), QSizeF(shown.size()));
    const int factor = reductionFactor(m_fScale);
    // The frames that come next are reduced by this factor before they are shown (see presentCopy).
    m_paintFactor = factor;
    if (shown.isNull() || factor == 0) return shown;
    {
        // The reduction made with the frame, off the GUI thread, when it has this factor.
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_shownReduced.isNull() && m_shownReducedKey == shown.cacheKey() &&
            m_shownReducedFactor == factor) {
            m_reduced = m_shownReduced;
            m_reducedKey = m_shownReducedKey;
            m_reducedFactor = factor;
        }
    }
    if (m_reducedKey != shown.cacheKey() || m_reducedFactor != factor || m_reduced.isNull()) {
        {
            std::lock_guard<std::mutex> lock(m_frameLock);
            if (m_shownIsFrame) {
                // A frame at a new scale: the reduction worker reduces it again, and until it is done the
                // reduction shown last stands in (of this frame at the old scale, or of the frame before),
                // else the frame itself. The GUI thread never makes a pass over a camera's frame.
                if (!m_reduceJobPending) {
                    m_reduceJob = ReduceJob();
                    m_reduceJob.image = shown;
                    m_reduceJob.factor = factor;
                    m_reduceJob.shownOnly = true;
                    m_reduceJobPending = true;
                    if (!m_reduceThread.joinable())
                        m_reduceThread = std::thread(&ObPresentWidget::reduceWorker, this);
                    m_reduceWake.notify_one();
                }
                if (m_shownReduced.isNull() || m_shownReducedFactor <= 0) return shown;
                const int f = m_shownReducedFactor;
                *source = QRectF(0, 0, double(shown.width()) / f, double(shown.height()) / f);
                return m_shownReduced;
            }
        }
        reduce(shown, factor, &m_reduced, false);
        m_reducedKey = m_reduced.isNull() ? 0 : shown.cacheKey();
        m_reducedFactor = factor;
        if (m_reduced.isNull()) return shown; // out of memory: drawn unreduced
    }
    // Image pixel x lies at x / factor of the reduction, the image's edge too: the reduction covers the
    // same rectangle, and shapes stay on the pixels they measure.
    *source = QRectF(0, 0, double(shown.width()) / factor, double(shown.height()) / factor);
    return m_reduced;
}

void ObPresentWidget::paintEvent(QPaintEvent* e) {
    QImage shown = getImage();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A reduced picture is filtered: unfiltered, fine detail of the camera turns into moire. Bilinear
    // sampling suffices above half size; from half size down the painter draws an area-averaged
    // reduction.
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_fScale < 1.0);
    p.fillRect(e->rect(), kGrey);
    p.save();
    // The widget centre shows image point origin + offset, for partial repaints as well.
    p.translate(rect().center());
    const double s = drawScale();
    p.scale(s, s);
    p.translate(-m_offset);
    if (!shown.isNull()) {
        QRectF source;
        const QImage drawn = paintSource(shown, &source);
        p.drawImage(QRectF(QRect(-m_origin, shown.size())), drawn, source);
    }

    if (m_bAuxRects) {
        for (eAuxRectType t : kPaintOrder) m_rects[t - 1]->paint(p, m_origin);
    }

    ObShape::m_offset = -QPointF(m_origin);
    p.save();
    p.setClipRect(QRect(-m_origin, m_imageSize));
    m_mmanager->paint(p);
    p.restore();

    if (hasEdgeDetector() && ObViewHost::instance().autoEdgePrediction()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawEllipse(QRectF(m_edgePt - QPointF(m_origin) - QPointF(3, 3), QSizeF(6, 6)));
    }

    if (!m_watermark.isEmpty()) {
        p.setPen(Qt::green);
        QFont font = p.font();
        font.setWeight(QFont::Bold);
        font.setPointSizeF(10 / s); // 10 points on screen at any zoom
        p.setFont(font);
        const int d = static_cast<int>(20 / s);
        p.drawText(QRect(QPoint(0, 0), QPoint(m_origin.x() - d, m_origin.y() - d)),
                   Qt::AlignRight | Qt::AlignBottom, m_watermark);
    }
    p.restore();
    p.end();
    releaseImage(shown);
}

void ObPresentWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPointF ip = mapToImageCoord(eventPos(e));
    if (m_mmanager->drawingState() == 1) {
        m_mmanager->mouseMove(ip);
        QWidget::mouseMoveEvent(e);
        return;
    }
    if (m_bAuxRects) {
        if (m_bDragging) {
            if (m_curRect) {
                m_curRect->mouseMove(ip);
                update();
                QWidget::mouseMoveEvent(e);
                return;
            }
            m_curRect = getFocusedAuxRect(ip);
            if (m_curRect) {
                QWidget::mouseMoveEvent(e);
                return;
            }
        } else {
            m_curRect = getFocusedAuxRect(ip);
            if (m_curRect) {
                updateCursor(m_curRect->mouseHover(ip));
                QWidget::mouseMoveEvent(e);
                return;
            }
        }
    }
    if (ObViewHost::instance().autoEdgePrediction()) {
        QImage image = getImage();
        m_edgePt = getEdge(ip, image);
        releaseImage(image);
        if (hasEdgeDetector()) update();
    }
    m_mmanager->mouseMove(ip);
    QWidget::mouseMoveEvent(e);
}

void ObPresentWidget::mousePressEvent(QMouseEvent* e) {
    const QPointF ip = mapToImageCoord(eventPos(e));
    if (m_mmanager->drawingState() == 1) {
        m_mmanager->mousePress(e, ip);
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->button() == Qt::LeftButton && m_bAuxRects) {
        if (m_curRect) {
            m_curRect->mousePress(ip);
            m_bDragging = true;
            update();
            m_mmanager->setMeasureMode(eMMode(1));
            m_mmanager->setCurShape(nullptr);
        } else {
            m_curRect = getFocusedAuxRect(ip);
        }
    }
    // Focus click: the unclamped point must lie inside the image.
    const QPointF lp = eventPos(e);
    const double ux = m_origin.x() + m_offset.x() + (lp.x() - (width() - 1) / 2) / drawScale();
    const double uy = m_origin.y() + m_offset.y() + (lp.y() - (height() - 1) / 2) / drawScale();
    if (0 < ux && ux < ObShape::m_fW && 0 < uy && uy < ObShape::m_fH && m_bAuxRects &&
        !m_rects[AUX_FOCUS - 1]->isHidden()) {
        emit mousePress(ip);
    }
    if (!m_curRect) {
        QImage image = getImage();
        const QPointF snapped = getEdge(ip, image);
        releaseImage(image);
        m_mmanager->mousePress(e, snapped);
    }
    QWidget::mousePressEvent(e);
}

void ObPresentWidget::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF ip = mapToImageCoord(eventPos(e));
    m_bDragging = false;
    if (m_bAuxRects && m_curRect) m_curRect->mouseRelease();
    m_mmanager->mouseRelease(e, ip);
    update();
    QWidget::mouseReleaseEvent(e);
}

void ObPresentWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    m_mmanager->mouseDoubleClick(e, mapToImageCoord(eventPos(e)));
}
