/*
 * Fills in the virtual interface of ObView for live frames, so that base code which zooms, scrolls
 * or asks for a size works on the canvas; the rectangle calls exist only on this class.
 */
#pragma once

#include "shell/views/obview.h"

#include <QColor>
#include <QHash>

class ObPresentWidget;

// The live camera view: a frame presenter with the auxiliary rectangles. The cameras feed it and the
// control hub places and hides its rectangles.
class ObVideoView : public ObView {
    Q_OBJECT
public:
    explicit ObVideoView(QWidget* parent = nullptr);
    ~ObVideoView() override;

    // Borrowed: the view deletes the canvas in its destructor, so the pointer must not be used
    // after the view is gone.
    ObPresentWidget* canvas() const { return m_canvas; }

    void setAuxRect(eAuxRectType type, const QRect& rect);
    void hideAuxRect(eAuxRectType type, const bool& hide);
    void setAuxRectInfo(eAuxRectType type, const QString& text);
    void setAuxRectInfoColors(eAuxRectType type, const QHash<QString, QColor>& colors);
    // Not virtual: through an ObView pointer only the raw pixel and camera frame overloads can be
    // reached.
    void present(const QImage& image);

    void setInitSize(int width, int height, QImage::Format format) override;
    void resetMManager() override;
    ObMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    bool quickSaveEnabled() const override { return true; }
    double getScale() const override;
    void present(void* data, int width, int height) override;
    void present(const OrbcamImagePtr& frame) override;
    eViewType viewType() const override { return eVideoView; }
    bool closeView(bool save) override;
    void setWatermark(const QString& text) override;
    QString getWatermark() override;
    void setScale(const double& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvSize() const override;
    void setYOffset(const int& y) override;
    void setXOffset(const int& x) override;
    QPoint getOffsetPt() const override;

signals:
    void auxRectChanged(QRect newRect, eAuxRectType type);
    void auxRectChangedFini(QRect newRect, eAuxRectType type);

private:
    // Set once in the constructor and not replaced, so the forwarding calls use it without a null
    // check.
    ObPresentWidget* m_canvas;
};
