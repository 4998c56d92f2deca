#pragma once

#include "shell/views/obview.h"

class ObPresentWidget;

// The view of one still image: opened from a file (unsaved false) or captured from the camera
// (unsaved true). The cameras never feed it frames.
class ObImageView : public ObView {
    Q_OBJECT
public:
    explicit ObImageView(bool unsaved, QWidget* parent = nullptr);
    ~ObImageView() override;

    ObPresentWidget* canvas() const { return m_canvas; }
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }
    bool isUnsaved() const { return m_bUnsaved; }

    void present(const QImage& image);

    void setInitSize(int width, int height, QImage::Format format) override;
    void resetMManager() override;
    ObMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    QString getCanvResInfo() const override;
    bool saveEnabled() const override;
    double getScale() const override;
    void present(void*, int, int) override {}
    void present(const OrbcamImagePtr&) override {}
    eViewType viewType() const override { return eImageView; }
    QImage getImage() override;
    bool supportMeasure() const override;
    bool closeView(bool save) override;
    void setWatermark(const QString& text) override;
    QString getWatermark() override;
    QString getSavePath() override;
    void setScale(const double& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvSize() const override;
    bool saveWithFilePath(const QString& path, const bool& withShapes) override;
    void setYOffset(const int& y) override;
    void setXOffset(const int& x) override;
    QPoint getOffsetPt() const override;

private:
    ObPresentWidget* m_canvas;
    bool m_bUnsaved;
    QString m_filePath;
    // The user agreed to shapes being burnt into this image's file (or chose a new one): not asked again.
    bool m_bBurnAgreed = false;
    // Inside the save dialog that follows the word that a FITS file keeps no measurements.
    bool m_bTellingFits = false;
};
