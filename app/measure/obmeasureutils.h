#pragma once

// The shared words of the measurement subsystem: shape kind names and default colours, unit texts and
// factors, the column titles of the measurement table, the cell kind of each title, and the text forms
// of points, values and CSV rows.

#include "measure/measuretypes.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class QIODevice;

// Units per pixel for a resolution in pixels per metre; 1 for pixels, any other unit value, and a
// resolution that is not above 0 (no calibration: values stay in pixels).
double px2UnitRatio(double resolution, eUnit unit);
// The text of a unit ("px" for pixels and any other value).
QString getUnitStr(eUnit unit);
// The short code of a shape type used in default names ("R", "L", ...); empty for other values.
QString typeToShortString(eShapeType type);
// The translated short and full kind names; empty for kinds without one.
QString typeToString(eShapeType type);
QString typeToStringFull(eShapeType type);
// The default line colour of a kind; an invalid colour for the cross lines and unknown kinds.
QColor getDefColor(eShapeType type);

// The twelve measurement titles (translated), or their English names, which also name the perimeter
// column so that every column has a settings key.
QStringList getMeasureList(bool translated);
// The twenty column titles of the measurement table, translated or English (settings keys).
QStringList getInfoList(bool translated);
// Type, name and then the measurement titles.
QStringList getExportHeader(bool translated);
// The cell kind of a translated column title; a number for any title not listed.
eItemType itemType(const QString& title);

// "\"(x,y)\"" with two decimals; empty for (0, 0).
QString point2String(const QPointF& point);
// The value with two decimals; empty below 0 (not measured).
QString double2String(const double& value);
// Whether a kind has a start and an end point (the lines and the rectangle); every kind has a centre.
bool hasStartAndEnd(eShapeType type);
// One CSV row of thirteen cells, without a line end; a name, text, length or kind name holding the
// separator, a double quote or a line break is quoted with its double quotes doubled. The centre, and
// the start and end of a kind that has them, are written even at (0, 0); the other point cells are
// empty.
QString formatShapeItem(const tagShapeItem& item);
// The header titles of the CSV export: the export header without the label title, each measured
// column's title followed by its unit in brackets ("Area (µm²)", "Angle (°)").
QStringList csvHeader(eUnit unit);
// Writes the CSV export (header line, then one row per visible item, "\n" line ends, UTF-8 without
// byte-order mark) to an open device; false when the device did not take all of it. The items' values
// are in unit.
bool writeMeasureCsv(QIODevice& device, const QList<tagShapeItem>& items, eUnit unit);
// Whether two rows describe the same shape state: every property equal, points equal to twelve
// significant digits, measured values within 1e-6. The index is not compared.
bool isSameShapeItem(const tagShapeItem& a, const tagShapeItem& b);
// A typed point limited to the presented image: negative coordinates become 0, coordinates beyond the
// image's width or height become that width or height.
QPointF clampToImage(const QPointF& p);
