#pragma once

// The small inset of the depth-of-field view that shows the live camera image in one corner of the
// result. The user drags it to another corner: while dragging, the corner zone under the pointer is
// proposed (regionWillChange) and on release the inset moves there (regionDidChange). GUI thread only:
// the canvas hands frames over on the GUI thread (ObEdfWidget).

#include "shell/core/viewtypes.h"

#include <zecam.h>

#include <QImage>
#include <QRect>
#include <QWidget>

class ObAdditionWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300; // fixed width; the height follows the frame's aspect ratio

    explicit ObAdditionWidget(QWidget* parent = nullptr, ePOS corner = POS_BOTTOMLEFT);

    // Shows a frame of 3 bytes per pixel with rows padded to 4 bytes; its pixels are copied, at about
    // the inset's own size (shrunk).
    void present(void* pixels, int width, int height);
    void present(const OrbcamImagePtr& frame);

    // A frame of 3 bytes per pixel (rows padded to 4 bytes) at about the inset's size: every k-th pixel of
    // every k-th row, k = width / kWidth (at least 1), so that copying and painting a camera's large
    // frame cost what the inset shows, not the frame. Null when there is no memory for it.
    static QImage shrunk(const uchar* pixels, int width, int height);

    ePOS corner() const { return m_corner; }
    const QImage& image() const { return m_image; }

signals:
    void regionWillChange(QRect rect);
    void regionDidChange(ePOS position);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    ePOS m_corner;
    QImage m_image;
    OrbcamImagePtr m_frame{};
};
