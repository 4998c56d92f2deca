#pragma once

// The measurements of an image inside the image file: the measurement metadata block, stored as the
// value of the Exif MakerNote, with the resolution (pixels per metre) and one record per shape (kind,
// points, line width and colour, label position). Also paints shapes and a watermark text into image
// pixels for images saved flat. No state; GUI thread (burn moves the shapes' paint offset).

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include "measure/measuretypes.h"

class ObShape;
class QImage;

// The measurement data read from a file: the bytes after the block marker (prefix, header, records).
struct Exiv2Info {
    const unsigned char* data = nullptr;
    int length = 0;
};

class ObExiv2Manager {
public:
    // What a read found.
    enum eLoadStatus {
        LOAD_NO_BLOCK = 0, // no image, no MakerNote, or a MakerNote that is not ours
        LOAD_OK = 1,       // our block, read whole
        LOAD_DAMAGED = 2,  // our block, but broken or hostile: no shape is taken from it
    };

    static ObExiv2Manager* sharedInstance();

    // Draws text into the image, right- and bottom-aligned 20 pixels inside the image, dark green.
    void burnWatermark(const QString& text, QImage& image);
    // Draws the shapes into the image pixels, deselecting them; never the calibration line.
    void burn(const QList<ObShape*>& shapes, QImage& image);
    // Stores the shapes and the resolution in the metadata of the existing image file at path, keeping
    // the file's other metadata. With nothing to store (no shape and no resolution) a block of ours
    // that the file holds is removed. True when stored, or when there was nothing to store; false when
    // the file could not be read or written.
    bool save(const QString& path, const double& resolution, const QList<ObShape*>& shapes);
    // The shapes stored in the image file at path (new objects, owned by the caller); resolution is set
    // when the file holds a whole block. status, when given, says what was found.
    QList<ObShape*> load(const QString& path, double& resolution, eLoadStatus* status = nullptr);

    // Block prefix and measurement data (without the marker) of the shapes other than the cross lines
    // and the calibration line.
    QByteArray getMeasureData(const QList<ObShape*>& shapes, double resolution) const;
    // Header plus the record sizes of the stored shapes.
    int getMeasureSize(const QList<ObShape*>& shapes) const;
    // Parses the bytes after the block marker. Every read is bounded by info.length; a block that breaks
    // its own sizes gives no shape at all and status LOAD_DAMAGED.
    QList<ObShape*> extractShapesFromExiv2Info(const Exiv2Info& info, double& resolution,
                                               eLoadStatus* status = nullptr) const;

    // The 16 bytes that open our MakerNote value.
    static QByteArray blockMarker();

private:
    ObExiv2Manager() = default;
    bool removeBlock(const QString& path);
};
