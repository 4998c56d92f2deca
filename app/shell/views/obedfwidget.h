#pragma once

// The canvas of the depth-of-field view: a frame presenter (without auxiliary rectangles) that shows the
// fused result, with the live-image inset (ObAdditionWidget) in one corner, placed by a layout.
//
// Threads: live frames may come from a camera's capture thread. A frame handed in off the GUI thread is
// copied (at the inset's size) before anything crosses to the GUI thread (the caller's buffer is reused
// as soon as the call returns); only the newest copy waits, and the inset shows it on the GUI thread.

#include "shell/views/obpresentwidget.h"

#include <QImage>
#include <QRect>

#include <atomic>
#include <mutex>

class ObAdditionWidget;
class QHBoxLayout;

class ObEdfWidget : public ObPresentWidget {
    Q_OBJECT
public:
    explicit ObEdfWidget(QWidget* parent = nullptr, ePOS corner = POS_BOTTOMLEFT);
    ~ObEdfWidget() override;

    void presentAddtionWidget(const OrbcamImagePtr& frame);
    void presentAddtionWidget(void* pixels, int width, int height);
    void setProcessing(const bool& on);

    ObAdditionWidget* inset() const { return m_inset; }
    QRect previewRect() const { return m_preview; }
    Qt::Alignment insetAlignment() const;

    // The layout alignment of a corner (any corner not named is bottom-left).
    static Qt::Alignment alignmentFor(ePOS corner);

signals:
    void presentAddtion(OrbcamImagePtr ptr);
    void presentAddtion(void* pixels, int w, int h);

public slots:
    void onPresentAddtion(OrbcamImagePtr ptr);
    void onPresentAddtion(void* pixels, int w, int h);
    void onAdditionRegionWillChange(QRect rect);
    void onAdditionRegionDidChange(ePOS position);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Q_INVOKABLE void onAdditionPosted(); // queued by name from capture threads
    void fitInset(int width, int height);

    QHBoxLayout* m_layout;
    QRect m_preview;
    ObAdditionWidget* m_inset;
    std::mutex m_pendingLock;
    QImage m_pending; // the newest copied frame from another thread
    std::atomic<bool> m_posted{false};
};
