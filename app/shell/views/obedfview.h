#pragma once

#include "shell/views/obproview.h"

class ObEdfWidget;

// The tab of an extended-depth-of-field job: the fused result as the main picture (presentResult) and
// the live camera image in an inset (present). When the job ends the inset goes and the result stays
// to be measured and saved.
class ObEdfView : public ObProView {
    Q_OBJECT
public:
    explicit ObEdfView(QWidget* parent = nullptr, ePOS corner = POS_BOTTOMLEFT);
    ~ObEdfView() override;

    ObEdfWidget* canvas() const { return m_canvas; }

    // A fused result of the canvas size (rows padded to 4 bytes); other sizes are dropped.
    void presentResult(void* pixels, int width, int height);

    void setInitSize(int width, int height, QImage::Format format) override;
    void present(void* pixels, int width, int height) override;
    void present(const OrbcamImagePtr& frame) override;
    void setProcessing(const bool& on) override;
    bool saveWithFilePath(const QString& path, const bool& withShapes) override;
    bool saveEnabled() const override;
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

private:
    ObEdfWidget* m_canvas;
};
