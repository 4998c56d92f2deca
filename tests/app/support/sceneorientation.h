// Which way up a picture of the simulated camera's scene is. The sensor's top rows carry a smooth ramp
// (the band, SceneBandRows high) and every row below it the scene, whose background is fine detail of
// 2 x 2 blocks alternating dark and bright: a picture is upright when its top rows are smooth and its
// bottom rows are detailed, upside down when it is the other way round.
#pragma once

#include "sim/usb/framestream.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

// The mean largest channel difference between horizontal neighbours over rows [y0, y1) (8-bit units).
inline double sceneTexture(const QImage& image, int y0, int y1) {
    double sum = 0;
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
        for (int x = 1; x < image.width(); ++x, ++n) {
            const QRgb a = image.pixel(x, y), b = image.pixel(x - 1, y);
            sum += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))});
        }
    return n ? sum / n : 0;
}

// Empty when the picture (of any format, the camera's frame size) shows the band on top and the scene
// at the bottom; else what it shows.
inline QString sceneUpright(const QImage& picture) {
    if (picture.isNull()) return QStringLiteral("no picture");
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int band = int(zecam::sim::SceneBandRows(uint32_t(image.height())));
    const double top = sceneTexture(image, 2, band / 2);
    const double bottom = sceneTexture(image, image.height() - band / 2, image.height() - 2);
    if (top < 12 && bottom > 30) return QString();
    return QStringLiteral("texture %1 in the top rows, %2 in the bottom rows%3")
        .arg(top, 0, 'f', 1)
        .arg(bottom, 0, 'f', 1)
        .arg(top > 30 && bottom < 12 ? QStringLiteral(": upside down") : QString());
}

} // namespace testsupport
