#pragma once

// The painting canvas of a view: the image shown in the tab, the display scale and scroll offset,
// and the measurement manager that holds the shapes drawn on that image. It maps widget positions to
// image pixels, turns the manager's messages into cursors, repaints and signals, and saves the image
// with or without its measurements. Subclasses paint.

#include "measure/measuretypes.h"

#include <QImage>
#include <QWidget>

#include <memory>

class ObMeasureManager;
class QAction;
class QMouseEvent;

class ObWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObWidget(QWidget* parent = nullptr);
    ~ObWidget() override;

    // The display scale: image pixels to screen pixels (1.0 shows one image pixel per screen pixel).
    double getScale() const { return m_fScale; }
    // The display scale in the widget's own units, which on a high-density screen span
    // devicePixelRatioF() screen pixels each: what painting and mouse positions use.
    double drawScale() const { return m_fScale / devicePixelRatioF(); }
    // The widget's size in screen pixels, the unit of the display scale.
    QSize screenSize() const;
    QPoint getOffsetPt() const { return m_offset; }
    QPoint getOrigin() const { return m_origin; }
    QSize getImageSize() const { return m_imageSize; }
    ObMeasureManager* getMManager() const { return m_mmanager.get(); }
    QString getWatermark() const { return m_watermark; }
    // The image the canvas shows (shared data, no pixel copy).
    virtual QImage getImage() const;

    virtual void setScale(const double& scale);
    virtual void setXOffset(int x);
    virtual void setYOffset(int y);
    virtual void setWatermark(const QString& text);

    // The image point shown at the widget centre.
    QPointF centerToImageCrood() const;
    // The image pixel under a widget position, clamped to the shapes' image bounds.
    QPointF mapToImageCoord(const QPointF& pos) const;
    // Makes the shapes' bounds this canvas's image size.
    void resetMManager();
    // Saves the image: FITS by the ".fits" extension (any letter case), else a raster file in the type
    // its extension names with the measurements as a metadata layer (withLayer) or burnt into the
    // pixels.
    bool saveImage(const QString& path, const bool& withLayer);
    // Stores the measurements as the metadata layer of the file at path, which already holds this
    // canvas's pixels: the file is not rewritten, so its pixels and its other metadata stay.
    bool saveLayerInPlace(const QString& path);
    // True when the image file at path decodes to the pixels this canvas shows.
    bool fileHoldsImage(const QString& path) const;

public slots:
    void onRecvMeasureMsg(eMMsg msg, int value1, int value2);

signals:
    void postCustomMsg(eMMsg msg, int value);
    void postProMsg(int* data, int row, bool gray);
    void postProMsg(int* data, int row);

protected:
    // Replaces the image as one step (the presenter guards it with its frame lock).
    virtual void replaceImage(const QImage& image);
    // The pointer position of a mouse event in this widget's units, fraction included. Qt 5 hands a
    // widget the position rounded to whole units, which on a screen whose device pixel ratio is not 1
    // lies up to half a unit (more than half a screen pixel) off the pointer; the position in the
    // window keeps the fraction. A position that disagrees with the rounded one by more than the
    // rounding (an event made for this widget alone) is taken as it stands.
    QPointF eventPos(const QMouseEvent* e) const;

    double m_fScale = 1.0;
    std::unique_ptr<ObMeasureManager> m_mmanager; // created with the canvas, never replaced
    QImage m_image;
    QSize m_imageSize{-1, -1};
    QPoint m_offset{0, 0};
    QPoint m_origin{0, 0};
    QString m_watermark;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
};
