#include "imagetags.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

// Exiv2 0.27 hands out images through std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <string>

namespace {

// The records whose tags describe the picture; every other group (thumbnail, maker notes, the sub-images
// of a TIFF) stays behind.
const char* const kTagGroups[] = {"Image", "Photo", "GPSInfo", "Iop"};

// Tags of those records that belong to one file's layout, its maker note or its other metadata blocks:
// a new file has its own.
const uint16_t kFileLayoutTags[] = {
    0x00FE, // NewSubfileType
    0x00FF, // SubfileType
    0x0100, // ImageWidth
    0x0101, // ImageLength
    0x0102, // BitsPerSample
    0x0103, // Compression
    0x0106, // PhotometricInterpretation
    0x0107, // Thresholding
    0x010A, // FillOrder
    0x0111, // StripOffsets
    0x0115, // SamplesPerPixel
    0x0116, // RowsPerStrip
    0x0117, // StripByteCounts
    0x0118, // MinSampleValue
    0x0119, // MaxSampleValue
    0x011C, // PlanarConfiguration
    0x013D, // Predictor
    0x0140, // ColorMap
    0x0142, // TileWidth
    0x0143, // TileLength
    0x0144, // TileOffsets
    0x0145, // TileByteCounts
    0x014A, // SubIFDs
    0x0152, // ExtraSamples
    0x0153, // SampleFormat
    0x015B, // JPEGTables
    0x0201, // JPEGInterchangeFormat
    0x0202, // JPEGInterchangeFormatLength
    0x0211, // YCbCrCoefficients
    0x0212, // YCbCrSubSampling
    0x0213, // YCbCrPositioning
    0x0214, // ReferenceBlackWhite
    0x02BC, // XMLPacket
    0x83BB, // IPTCNAA
    0x8649, // ImageResources
    0x8769, // ExifTag (the pointer to the Photo record)
    0x8773, // InterColorProfile
    0x8825, // GPSTag (the pointer to the GPSInfo record)
    0x927C, // MakerNote
    0xA005, // InteroperabilityTag (the pointer to the Iop record)
};

bool travels(const Exiv2::Exifdatum& tag) {
    const std::string group = tag.groupName();
    if (std::none_of(std::begin(kTagGroups), std::end(kTagGroups), [&](const char* g) { return group == g; }))
        return false;
    return std::find(std::begin(kFileLayoutTags), std::end(kFileLayoutTags), tag.tag()) ==
           std::end(kFileLayoutTags);
}

std::string fileName(const QString& path) {
    return std::string(QFile::encodeName(path).constData());
}

} // namespace

QByteArray readCameraTags(const QString& path) {
    if (!QFileInfo(path).isFile()) return QByteArray();
    try {
        auto image = Exiv2::ImageFactory::open(fileName(path), false);
        if (!image.get()) return QByteArray();
        image->readMetadata();
        Exiv2::ExifData picked;
        for (const Exiv2::Exifdatum& tag : image->exifData())
            if (travels(tag)) picked.add(tag);
        if (picked.empty()) return QByteArray();
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, picked);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<int>(blob.size()));
    } catch (const Exiv2::AnyError&) {
        return QByteArray(); // no tags that can be read: none travel
    } catch (const std::bad_alloc&) {
        return QByteArray();
    }
}

bool takesCameraTags(const QString& path) {
    static const char* const kSuffixes[] = {"jpg", "jpeg", "tif", "tiff", "png"};
    const QString suffix = QFileInfo(path).suffix();
    return std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* s) {
        return suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    });
}

bool writeCameraTags(const QString& path, const QByteArray& tags) {
    if (tags.isEmpty()) return true;
    try {
        Exiv2::ExifData carried;
        Exiv2::ExifParser::decode(carried, reinterpret_cast<const Exiv2::byte*>(tags.constData()),
                                  static_cast<uint32_t>(tags.size()));
        auto image = Exiv2::ImageFactory::open(fileName(path), false);
        if (!image.get()) return false;
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& tag : carried)
            if (travels(tag)) exif[tag.key()] = tag.value();
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError& e) {
        qWarning("Lumora: the camera's tags could not be written to %s: %s", qPrintable(path), e.what());
        return false;
    }
}

#pragma GCC diagnostic pop
