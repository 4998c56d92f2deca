/*
 * Turns shape kinds, units and measured values into the texts, colours and factors that the
 * measurement table, the labels and the CSV export share. Kind lookups go through tables indexed
 * by the integer value of eShapeType, and column titles come from two parallel lists, so the order
 * of the entries carries their meaning. For an export, writeMeasureCsv takes its header from
 * csvHeader and one row per visible item from formatShapeItem, and these two must keep the same
 * column order. Translated texts are read from g_ml and come out empty while it is null.
 */
#include "obmeasureutils.h"

#include "measure/obshape.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cmath>

// One pixel spans 1 / resolution metres, so each case divides the number of units in a metre by
// the resolution. At 2000000 pixels per metre a pixel measures 0.5 for UNIT_UM and 0.0005 for
// UNIT_MM. The negated test above the switch also catches a NaN resolution, which a plain "<= 0"
// would let through.
double px2UnitRatio(double resolution, eUnit unit) {
    // A resolution of 0 would make every ratio infinite: no calibration measures in pixels.
    if (!(resolution > 0.0)) return 1.0;
    switch (unit) {
    case UNIT_NM:
        return 1e9 / resolution;
    case UNIT_UM:
        return 1e6 / resolution;
    case UNIT_MM:
        return 1000.0 / resolution;
    case UNIT_CM:
        return 100.0 / resolution;
    case UNIT_M:
        return 1.0 / resolution;
    case UNIT_INCH:
        // An inch is 0.0254 m, so the divisor is the number of pixels in an inch: at 10000 pixels
        // per metre that is 254, and the ratio is 1 / 254.
        return 1.0 / (0.0254 * resolution);
    default:
        return 1.0;
    }
}

QString getUnitStr(eUnit unit) {
    switch (unit) {
    case UNIT_NM:
        return QStringLiteral("nm");
    case UNIT_UM:
        return g_ml ? g_ml->value("ids_abbrum") : QString();
    case UNIT_MM:
        return QStringLiteral("mm");
    case UNIT_CM:
        return QStringLiteral("cm");
    case UNIT_M:
        return QStringLiteral("m");
    case UNIT_INCH:
        return QStringLiteral("inch");
    default:
        return QStringLiteral("px");
    }
}

QString typeToShortString(eShapeType type) {
    // Indexed by the integer value of eShapeType, so a new kind needs its entry at the same
    // position here and in kKinds. Related kinds share a code on purpose of the lookup: the
    // entries 3, 4 and 5 all give "L".
    static const char* const kCodes[] = {
        "R", "E", "Py", "L",  "L",  "L",  "Ao", "Pt", "A", "A", "P", "P", "V", "V",
        "C", "C", "C",  "Cv", "An", "Tc", "Tc", "Ar", "T", "S", "",  "L", "L",
    };
    const int t = static_cast<int>(type);
    // The bound comes from the array itself, so it follows the table when entries are added at its
    // end.
    if (t < 0 || t >= static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]))) return QString();
    return QString::fromLatin1(kCodes[t]);
}

namespace {

QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}

// None of the strings may be null: keyText and getDefColor read the first character to recognise
// an empty entry. The name is shared by related kinds, while full tells them apart, such as
// ids_circle against ids_circle2.
struct KindRow {
    const char* name;
    const char* full;
    const char* color;
};

// Indexed by eShapeType; empty entries give an empty text or an invalid colour.
const KindRow kKinds[] = {
    {"ids_rect", "ids_rect", "blue"},
    {"ids_ellipse", "ids_ellipse", "darkred"},
    {"ids_polygon", "ids_polygon", "darkgreen"},
    {"ids_line", "ids_hline", "pink"},
    {"ids_line", "ids_vline", "deeppink"},
    {"ids_line", "ids_line", "red"},
    {"ids_arrow", "ids_arrow", "brown"},
    {"ids_point", "ids_point", "green"},
    {"ids_angle", "ids_angle3p", "yellow"},
    {"ids_angle", "ids_angle4p", "gold"},
    {"ids_parallel", "ids_parallel", "orangered"},
    {"ids_line4", "ids_line4", "lightblue"},
    {"ids_vertical", "ids_vertical3p", "orangered"},
    {"ids_vertical", "ids_vertical4p", "lightblue"},
    {"ids_circle", "ids_circle", "green"},
    {"ids_circle", "ids_circle2", "lime"},
    {"ids_circle", "ids_circle3", "forestgreen"},
    {"ids_curve", "ids_curve", "black"},
    {"ids_annulus", "ids_annulus", "purple"},
    {"ids_twocircles", "ids_twocircles", "darkblue"},
    {"ids_twocircles", "ids_twocircle2p", "mediumblue"},
    {"ids_arc", "ids_arc", "purple"},
    {"ids_text", "ids_text", "red"},
    {"ids_scalebar", "ids_scalebar", "red"},
    {"", "ids_calibrate", "red"},
    {"ids_line", "", ""},
    {"ids_line", "", ""},
};

// Returns null for a value outside the table, and the three lookups that use it turn that into an
// empty text or an invalid colour.
const KindRow* kindRow(eShapeType type) {
    const int t = static_cast<int>(type);
    if (t < 0 || t >= static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0]))) return nullptr;
    return &kKinds[t];
}

QString keyText(const char* key) {
    return *key ? text(key) : QString();
}

// Runs parallel to kMeasureNames: entry i of both lists stands for the same column, as
// "ids_sheet4" and "Area" do at index 7. csvHeader and formatShapeItem rely on this order too.
const char* const kMeasureKeys[] = {"ids_label",  "ids_text",   "ids_sheet2",    "ids_sheet7",
                                    "ids_sheet8", "ids_sheet3", "ids_perimeter", "ids_sheet4",
                                    "ids_sheet5", "ids_angle",  "ids_sheet9",    "ids_width"};
const char* const kMeasureNames[] = {"Label",     "Text", "Center", "Start", "End",      "Diameter",
                                     "Perimeter", "Area", "Length", "Angle", "Distance", "Width"};

// RFC 4180: a cell holding the separator, a double quote or a line break goes in double quotes,
// its own double quotes doubled; any other cell stays as it is.
QString csvCell(const QString& cell) {
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')) &&
        !cell.contains(QLatin1Char('\n')) && !cell.contains(QLatin1Char('\r')))
        return cell;
    QString quoted = cell;
    // The inner quotes are doubled before the outer pair is added, otherwise the outer pair would
    // be doubled as well: 5" wide becomes "5"" wide".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString typeToString(eShapeType type) {
    const KindRow* r = kindRow(type);
    return r ? keyText(r->name) : QString();
}

QString typeToStringFull(eShapeType type) {
    const KindRow* r = kindRow(type);
    return r ? keyText(r->full) : QString();
}

QColor getDefColor(eShapeType type) {
    const KindRow* r = kindRow(type);
    return r && *r->color ? QColor(QLatin1String(r->color)) : QColor();
}

QStringList getMeasureList(bool translated) {
    QStringList list;
    // The bound is the length of both title lists and has to change together with them.
    for (int i = 0; i < 12; ++i)
        list << (translated ? text(kMeasureKeys[i]) : QString::fromLatin1(kMeasureNames[i]));
    return list;
}

// Both branches give four titles, the twelve measurement titles and four more in the same order,
// so an index found in one language names the same column in the other.
QStringList getInfoList(bool translated) {
    QStringList list;
    if (translated) {
        list << text("ids_layer0") << text("ids_lock") << text("ids_type") << text("ids_name");
        list << getMeasureList(true);
        list << text("ids_linewidth") << text("ids_linecolor") << text("ids_linestyle")
             << text("ids_llcolor");
    } else {
        list << "Visible"
             << "Lock"
             << "Type"
             << "Name";
        list << getMeasureList(false);
        list << "LineWidth"
             << "LineColor"
             << "LineStyle"
             << "LabelColor";
    }
    return list;
}

QStringList getExportHeader(bool translated) {
    QStringList list;
    if (translated)
        list << text("ids_type") << text("ids_name");
    else
        list << "Type"
             << "Name";
    return list << getMeasureList(translated);
}

// Finds the kind by comparing the title with the current translations, so the title must come from
// the same language. The first match wins when two keys have the same translation. A title such as
// that of "ids_sheet4" is not in the table and counts as a number.
eItemType itemType(const QString& title) {
    static const struct {
        const char* key;
        eItemType kind;
    } kTable[] = {
        {"ids_layer0", IT_VISIBLE},     {"ids_lock", IT_LOCK},       {"ids_label", IT_LABEL},
        {"ids_linewidth", IT_PENWIDTH}, {"ids_linecolor", IT_COLOR}, {"ids_llcolor", IT_COLOR},
        {"ids_linestyle", IT_PENSTYLE}, {"ids_text", IT_TEXTEDIT},   {"ids_type", IT_LINEEDIT},
        {"ids_name", IT_LINEEDIT},      {"ids_sheet5", IT_LINEEDIT}, {"ids_sheet2", IT_POINT},
        {"ids_sheet7", IT_POINT},       {"ids_sheet8", IT_POINT},
    };
    for (const auto& e : kTable)
        if (title == text(e.key)) return e.kind;
    return IT_NUMBER;
}

QString point2String(const QPointF& point) {
    // (0, 0) is what a shape returns for a point it does not have, so it is shown as an empty
    // text.
    if (point.x() == 0.0 && point.y() == 0.0) return QString();
    return QStringLiteral("\"(%1,%2)\"").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2);
}

QString double2String(const double& value) {
    // Unmeasured values arrive as -1, possibly scaled by a positive unit ratio, and so are still
    // negative. A true 0 is kept and gives "0.00".
    if (value < 0) return QString();
    return QStringLiteral("%1").arg(value, 0, 'f', 2);
}

bool hasStartAndEnd(eShapeType type) {
    switch (type) {
    case ST_RECT:
    case ST_HLINE:
    case ST_VLINE:
    case ST_ARBLINE:
    case ST_ARROW:
        return true;
    default:
        return false;
    }
}

namespace {

// A point cell of the CSV: every shape has a centre, only some a start and an end; a point the shape
// has is written even at the image origin.
QString csvPoint(const QPointF& point, bool has) {
    if (!has) return QString();
    // The surrounding quotes keep the comma between the two coordinates from splitting the cell.
    return QStringLiteral("\"(%1,%2)\"").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2);
}

} // namespace

QString formatShapeItem(const tagShapeItem& item) {
    // The point cells carry their own quotes; the length is one number, or a text typed into the
    // table, which is quoted like the other free texts when it needs it.
    const bool ends = hasStartAndEnd(item.type);
    // The order is that of csvHeader: type, name and text, then the ten measured columns. A cell
    // added or moved here needs the same change in the header and in its list of units.
    const QStringList cells = {csvCell(typeToString(item.type)),
                               csvCell(item.name),
                               csvCell(item.text),
                               csvPoint(item.center, true),
                               csvPoint(item.start, ends),
                               csvPoint(item.end, ends),
                               double2String(item.diameter),
                               double2String(item.perimeter),
                               double2String(item.area),
                               csvCell(item.length),
                               double2String(item.angle),
                               double2String(item.distance),
                               double2String(item.fWidth)};
    return cells.join(QLatin1Char(','));
}

QStringList csvHeader(eUnit unit) {
    QStringList header = getExportHeader(true);
    // Index 2 is the label title, behind type and name. Rows have no cell for it, and once it is
    // gone the text title stands at 2 and the first measured title at 3.
    if (header.size() > 2) header.removeAt(2);
    // The unit of each measured column, so that the same shapes exported in two units can be told
    // apart: centre, start, end, diameter, perimeter, area, length, angle, distance, width.
    const QString u = getUnitStr(unit);
    const QString units[] = {u, u, u, u, u, u + QString::fromUtf8("²"), u, QString::fromUtf8("°"), u, u};
    // Unit i belongs to title 3 + i: the squared unit at i = 5 lands on the area at index 8, and
    // the degree sign at i = 7 on the angle at index 10.
    for (int i = 0; i < 10 && 3 + i < header.size(); ++i)
        header[3 + i] += QStringLiteral(" (") + units[i] + QLatin1Char(')');
    return header;
}

// The unit only changes the header texts. The values are written as they come, so the caller must
// have converted them to that unit already.
bool writeMeasureCsv(QIODevice& device, const QList<tagShapeItem>& items, eUnit unit) {
    QTextStream out(&device);
    // UTF-8 whatever the locale: the unit texts (µm, px²) must read back the same everywhere.
    out.setCodec("UTF-8");
    out.setGenerateByteOrderMark(false);
    out << csvHeader(unit).join(QLatin1Char(',')) << '\n';
    for (const tagShapeItem& item : items)
        if (item.visible) out << formatShapeItem(item) << '\n';
    // The stream buffers its output, so it is flushed before the status is read; otherwise a
    // failing write of the last rows could go unnoticed.
    out.flush();
    return out.status() == QTextStream::Ok;
}

namespace {

// Equal to twelve significant digits; a zero on either side allows only a difference of 1e-12.
bool fuzzyEqual(double a, double b) {
    // With a zero on one side the relative test below would accept nothing but an exact match, so
    // a fixed tolerance takes over.
    if (a == 0.0 || b == 0.0) return std::abs(a - b) <= 1e-12;
    // The allowed difference grows with the smaller value: around 1000 it is 1e-9.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqual(const QPointF& a, const QPointF& b) {
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y());
}

bool nearlyEqual(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

} // namespace

// Points are compared with a tolerance relative to their size, measured values with a fixed one.
// The length is a text and must match exactly, so "1.5" and "1.50" count as different.
bool isSameShapeItem(const tagShapeItem& a, const tagShapeItem& b) {
    return a.visible == b.visible && a.lock == b.lock && a.type == b.type && a.name == b.name &&
           a.lineColor == b.lineColor && a.width == b.width && a.style == b.style &&
           a.fontColor == b.fontColor && a.availLabels == b.availLabels && a.showLabels == b.showLabels &&
           a.text == b.text && fuzzyEqual(a.center, b.center) && fuzzyEqual(a.start, b.start) &&
           fuzzyEqual(a.end, b.end) && a.length == b.length && nearlyEqual(a.angle, b.angle) &&
           nearlyEqual(a.diameter, b.diameter) && nearlyEqual(a.perimeter, b.perimeter) &&
           nearlyEqual(a.area, b.area) && nearlyEqual(a.distance, b.distance) &&
           nearlyEqual(a.fWidth, b.fWidth);
}

// qBound needs an upper limit that is not below the lower one, hence the std::max. While the image
// size is still 0, any finite point becomes (0, 0).
QPointF clampToImage(const QPointF& p) {
    return QPointF(qBound(0.0, p.x(), std::max(0.0, ObShape::m_fW)),
                   qBound(0.0, p.y(), std::max(0.0, ObShape::m_fH)));
}
