#pragma once

#include "shell/views/obproview.h"

#include <memory>

class ObStitchWidget;
struct HPictalStitchWrapper;

// The tab of a stitching job: the stitched canvas as libpictal grows it, the newest camera frame at its
// place, and at the end the cropped mosaic as an ordinary image to be measured and saved.
class ObStitchView : public ObProView {
    Q_OBJECT
public:
    explicit ObStitchView(QWidget* parent = nullptr);
    ~ObStitchView() override;

    ObStitchWidget* canvas() const { return m_canvas; }

    void installProcessor(std::shared_ptr<HPictalStitchWrapper> processor);
    // A stitched frame reported by libpictal (see ObStitchWidget::present).
    void present(void* pixels, int canvasWidth, int canvasHeight, int frameWidth, int frameHeight, int frameX,
                 int frameY, int quality, float sharpness, int update, int resized);

    void setInitSize(int width, int height, QImage::Format format) override;
    void present(void* pixels, int width, int height) override;
    void present(const OrbcamImagePtr& frame) override;
    void setProcessing(const bool& on) override;
    // While the job runs the view is fitted as if the canvas were a quarter of its size.
    QSize getFrameSize() const override;
    bool saveWithFilePath(const QString& path, const bool& withShapes) override;
    bool saveEnabled() const override;
    bool isFinishing() const override;
    QString getCanvResInfo() const override;
    void resetMManager() override;
    ObMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    double getScale() const override;
    QImage getImage() override;
    void setScale(const double& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvSize() const override;
    void setYOffset(const int& y) override;
    void setXOffset(const int& x) override;
    QPoint getOffsetPt() const override;

public slots:
    void onCanvasSizeChanged(double scale);
    void onTrackModeChanged(bool bTrack);

private:
    ObStitchWidget* m_canvas;
};
