/*
 * Adds a live-image inset to the result canvas and carries frames to it from whichever thread
 * delivers them. On the GUI thread a frame goes straight through a signal to the inset; from
 * another thread a shrunken copy waits in m_pending and a queued call to onAdditionPosted picks it
 * up. The lock guards m_pending, and m_posted keeps at most one pick-up outstanding. Drag signals
 * from the inset set the preview rectangle and then the layout alignment, which is what moves the
 * inset.
 */
#include "obedfwidget.h"

#include "measure/obmeasuremanager.h"
#include "shell/views/obadditionwidget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QThread>
#include <QUndoStack>

ObEdfWidget::ObEdfWidget(QWidget* parent, ePOS corner)
    : ObPresentWidget(false, parent), m_layout(new QHBoxLayout),
      m_inset(new ObAdditionWidget(nullptr, POS_BOTTOMLEFT)) {
    m_inset->setFixedWidth(ObAdditionWidget::kWidth);
    m_layout->addWidget(m_inset);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The inset was made without a parent; installing the layout makes it a child of this canvas.
    setLayout(m_layout);
    m_layout->setAlignment(m_inset, alignmentFor(corner));
    // Sender and receiver are the same object, so an emit on its own thread calls the slot
    // directly and the caller's pixels are still valid while the slot runs.
    connect(this, SIGNAL(presentAddtion(OrbcamImagePtr)), this, SLOT(onPresentAddtion(OrbcamImagePtr)));
    connect(this, SIGNAL(presentAddtion(void*, int, int)), this, SLOT(onPresentAddtion(void*, int, int)));
    connect(m_inset, &ObAdditionWidget::regionWillChange, this, &ObEdfWidget::onAdditionRegionWillChange);
    connect(m_inset, &ObAdditionWidget::regionDidChange, this, &ObEdfWidget::onAdditionRegionDidChange);
}

ObEdfWidget::~ObEdfWidget() {
    delete m_inset;
}

Qt::Alignment ObEdfWidget::alignmentFor(ePOS corner) {
    switch (corner) {
    case POS_TOPLEFT:
        return Qt::AlignLeft | Qt::AlignTop;
    case POS_TOPRIGHT:
        return Qt::AlignRight | Qt::AlignTop;
    case POS_BOTTOMRIGHT:
        return Qt::AlignRight | Qt::AlignBottom;
    default:
        return Qt::AlignLeft | Qt::AlignBottom;
    }
}

Qt::Alignment ObEdfWidget::insetAlignment() const {
    const int i = m_layout->indexOf(m_inset);
    return i < 0 ? Qt::Alignment() : m_layout->itemAt(i)->alignment();
}

void ObEdfWidget::presentAddtionWidget(const OrbcamImagePtr& frame) {
    if (QThread::currentThread() == thread()) {
        emit presentAddtion(frame);
        return;
    }
    // Off the GUI thread the SDK's pixels are copied before anything crosses, as a raw frame's are.
    if (!frame.info || !frame.image8) return;
    presentAddtionWidget(frame.image8, static_cast<int>(frame.info->width),
                         static_cast<int>(frame.info->height));
}

void ObEdfWidget::presentAddtionWidget(void* pixels, int width, int height) {
    if (QThread::currentThread() == thread()) {
        emit presentAddtion(pixels, width, height);
        return;
    }
    if (!pixels || width <= 0 || height <= 0) return;
    // Off the GUI thread: the frame is copied now, at the inset's size, and the copy crosses.
    QImage copy = ObAdditionWidget::shrunk(static_cast<const uchar*>(pixels), width, height);
    if (copy.isNull()) return;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pending = std::move(copy);
    }
    // Only the first frame since the last pick-up posts a call. If three frames arrive before the
    // GUI thread gets to it, one call runs and shows the third.
    if (!m_posted.exchange(true)) QMetaObject::invokeMethod(this, "onAdditionPosted", Qt::QueuedConnection);
}

void ObEdfWidget::onAdditionPosted() {
    QImage frame;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        std::swap(frame, m_pending);
        // Cleared under the lock, so a frame stored after the swap finds false and posts its own
        // call. Cleared after unlocking, it could miss a frame stored in between, which would wait
        // for the next one.
        m_posted.store(false);
    }
    // The frame may be null when an earlier call already took it. The local image outlives the
    // direct slot calls, and being under 600 pixels wide it is not thinned a second time.
    if (!frame.isNull()) emit presentAddtion(frame.bits(), frame.width(), frame.height());
}

void ObEdfWidget::fitInset(int width, int height) {
    if (width <= 0) return;
    // The product is formed in 64 bits so that large sizes cannot overflow: 4000 x 3000 gives 3000
    // * 300 / 4000 = 225.
    m_inset->setFixedHeight(
        static_cast<int>(static_cast<long long>(height) * ObAdditionWidget::kWidth / width));
}

void ObEdfWidget::onPresentAddtion(OrbcamImagePtr ptr) {
    if (ptr.info) fitInset(static_cast<int>(ptr.info->width), static_cast<int>(ptr.info->height));
    m_inset->present(ptr);
}

void ObEdfWidget::onPresentAddtion(void* pixels, int w, int h) {
    fitInset(w, h);
    m_inset->present(pixels, w, h);
}

void ObEdfWidget::setProcessing(const bool& on) {
    m_inset->setVisible(on);
    // The undo history is emptied whether processing starts or ends.
    m_mmanager->undoStack()->clear();
}

void ObEdfWidget::onAdditionRegionWillChange(QRect rect) {
    m_preview = rect;
    update();
}

void ObEdfWidget::onAdditionRegionDidChange(ePOS position) {
    m_preview = QRect();
    update();
    m_layout->setAlignment(m_inset, alignmentFor(position));
}

void ObEdfWidget::paintEvent(QPaintEvent* e) {
    // The picture is painted first so that the translucent preview lies over it.
    ObPresentWidget::paintEvent(e);
    if (!m_preview.isValid()) return;
    QPainter p(this);
    p.fillRect(m_preview, QColor(102, 102, 102, 120));
}
