#pragma once

// The camera's tags of an image file (its Exif record: maker, model, date and time, exposure, lens,
// position and the rest), carried from a file that was opened into a file written anew from it. Only
// tags that describe the picture travel: the tags of the file's own layout (sizes, strips, compression,
// thumbnail), the maker note (where Lumora keeps its measurements) and the pointers between records stay
// with the file that has them.

#include <QByteArray>
#include <QString>

// The picture's tags of the image file at path as an Exif block (TIFF layout); empty when the file has
// none or cannot be read.
QByteArray readCameraTags(const QString& path);
// True when a file named path can carry camera tags (JPEG, TIFF, PNG).
bool takesCameraTags(const QString& path);
// Writes the tags of an Exif block made by readCameraTags into the image file at path: each takes the
// place of the file's tag of that name, the file's other tags stay. True when written, or when tags is
// empty; false when the file could not be read or written.
bool writeCameraTags(const QString& path, const QByteArray& tags);
