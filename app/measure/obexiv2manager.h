#pragma once

// unfinished (APP-MEASURE): the measurement record in image metadata is built with the measurement
// subsystem. This stand-in burns watermarks and shapes into pixels; it cannot store or read the record
// yet, and says so by its results.

#include <QList>
#include <QString>

class ObShape;
class QImage;

class ObExiv2Manager {
public:
    static ObExiv2Manager* sharedInstance();

    // Draws text into the image, right- and bottom-aligned inside a 20-pixel margin.
    void burnWatermark(const QString& text, QImage& image);
    // Draws the shapes into the image pixels.
    void burn(const QList<ObShape*>& shapes, QImage& image);
    // Stores the shapes and the resolution (pixels per metre) in the metadata of the existing image
    // file at path; false when they could not be stored.
    bool save(const QString& path, const double& resolution, const QList<ObShape*>& shapes);

private:
    ObExiv2Manager() = default;
};
