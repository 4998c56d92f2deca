#pragma once

// The base of every tab of the display area: a canvas (inserted by the subclass at index 0 of the
// scroll layout) beside two scroll bars, one set of virtual operations for the main window, the
// cameras and the panels, the zoom rules, the scroll-bar arithmetic and the save dialog.
//
// Coordinates: a canvas shows an image (its canvas size, in image pixels) at a display scale (1.0 =
// one image pixel per screen pixel); the scroll position is the offset in image pixels of the shown
// centre from the image centre; scroll-bar values are offsets / 10.

#include "measure/measuretypes.h"
#include "shell/core/viewtypes.h"

#include <zecam.h>

#include <QImage>
#include <QWidget>

class ObMeasureManager;
class QHBoxLayout;
class QScrollBar;

class ObView : public QWidget {
    Q_OBJECT
public:
    explicit ObView(QWidget* parent = nullptr);
    ~ObView() override;

    virtual void setInitSize(int width, int height, QImage::Format format);
    virtual void resetMManager();
    virtual ObMeasureManager* getMManager();
    virtual QPointF getCenter2Image() const;
    virtual double getWidth2Image() const;
    virtual QString getCanvSizeInfo() const;
    virtual QString getCanvResInfo() const;
    virtual bool saveEnabled() const;
    virtual bool quickSaveEnabled() const;
    virtual void setProcessing(const bool& on);
    virtual double getScale() const;
    virtual void present(void* data, int width, int height) = 0;
    virtual void present(const OrbcamImagePtr& frame) = 0;
    virtual eViewType viewType() const = 0;
    virtual QImage getImage();
    virtual bool supportMeasure() const;
    // Called before the view's tab goes, save telling whether the user asked for its content to be
    // saved first; false when that save was cancelled or failed: the view then stays.
    virtual bool closeView(bool save);
    virtual void setWatermark(const QString& text);
    virtual QString getWatermark();
    virtual QString getSavePath();
    virtual void setScale(const double& scale);
    virtual QSize getWidgetSize() const;
    virtual QSize getCanvSize() const;
    virtual QSize getFrameSize() const;
    virtual bool saveWithFilePath(const QString& path, const bool& withShapes);
    virtual void setYOffset(const int& y);
    virtual void setXOffset(const int& x);
    virtual QPoint getOffsetPt() const;

    void fitWindow();
    void fitToWidth();
    void fitToHeight();
    void updateScale(const int& percent);
    void updateScrollBar(const double& scale);
    int getScaleIndex() const;
    // Quick save to the next capture name, or save through the dialog (an opened image: over its own
    // file, unless saveAs asks for the dialog anyway); returns the path (quick) or the file name alone,
    // empty when nothing was saved.
    QString saveImage(bool quick, bool withShapes, bool saveAs = false);

    bool isFitted() const { return m_bFitted; }
    bool isProcessing() const { return m_bProcessing; }
    // The view's job has ended and its result is still being made off the GUI thread (jobFinished then).
    virtual bool isFinishing() const { return false; }

    // The zoom step for a fit percentage: the highest step strictly below it, capped at 100 %.
    static int chooseStep(double percent);

signals:
    void mousePress(QPointF newPos);
    void customMeasureMsg(eMMsg msg, int value);
    void profileMsg(int* data, int row, bool gray);
    void close(eViewType type);
    void scaleIndexChanged(int index);
    void scaleValueChanged(int val);
    void canvChanged();
    void canUndoChanged(bool bchanged);
    void zoomWheel(int delta);
    void valueWheel(int delta);
    void jobFinished();

public slots:
    void onVerScrollBarChanged(int y);
    void onHorScrollBarChanged(int x);

protected:
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // The resolution text of the views that measure on still images.
    QString resolutionInfo() const;

    bool m_bFitted = false;
    bool m_bProcessing = false;
    bool m_bSaveWithShapes = true; // how the save under way keeps the measurements (for getSavePath)
    QHBoxLayout* m_scrollLayout = nullptr;
    QScrollBar* m_verBar = nullptr;
    QScrollBar* m_horBar = nullptr;

private:
    void applyScale(double scale);
};
