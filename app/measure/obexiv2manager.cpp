/*
 * Turns a list of shapes and a resolution into one binary block and back, and keeps that block in
 * an image file's Exif maker note. Saving filters the shapes through a record table, writes a
 * header and one sized record per shape, and swaps the result into an in-memory copy of the file,
 * which is written back whole. Loading finds the block by its marker, walks the records by their
 * stored sizes and hands over shapes only if the whole walk succeeds. Writer and parser share byte
 * offsets, so a layout change must be made in both. Two further methods paint straight into
 * pixels.
 */
#include "obexiv2manager.h"

#include "measure/obcalibshapes.h"
#include "measure/obshape.h"
#include "measure/obshapefactory.h"
#include "shell/core/utils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

// Exiv2 0.27 hands out images and values through std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

const char kMarker[16] = {'\x0d', '\x78', '\xf9', '\x54', '\x9a', '\x0a', '\xc0', '\x49',
                          '\x88', '\x88', '\x1f', '\xe8', '\xe5', '\x70', '\x87', '\x4a'};
const char kPrefixTag[16] = {'\xe1', '\x02', '\xa1', '\x2e', '\xcf', '\x6b', '\xae', '\x4f',
                             '\x90', '\xa7', '\x72', '\x08', '\x80', '\x5e', '\xad', '\xe6'};
const char* const kMakerNoteKey = "Exif.Photo.MakerNote";

// Tag of 16 bytes, digest of 16 and total length of 4: 16 + 16 + 4 = 36. The marker in front is
// not counted.
constexpr int kPrefixSize = 36;
// Three int32, the resolution as a double, the record count, one more int32 and 128 zero bytes: 12
// + 8 + 4 + 4 + 128 = 156.
constexpr int kHeaderSize = 156;
constexpr int kCommonSize = 197;
constexpr int kMaxLineWidth = 255;          // wider lines in a file are taken as a broken block
constexpr int32_t kMaxCoordinate = 1 << 15; // likewise points beyond what the painter and regions take

// Record kinds.
enum {
    RK_POINT = 0,
    RK_ANGLE = 1,
    RK_BOX = 3,
    RK_POLYGON = 6,
    RK_TEXT = 7,
    RK_DISTANCE = 8,
    RK_CIRCLE = 10,
    RK_ARC = 11,
    RK_ANNULUS = 12,
    RK_TWOCIRCLES = 13,
    RK_SCALEBAR = 15,
    RK_CURVE = 16
};

// How each stored shape type is written: record kind, record flags, record subtype (-1 none), and
// whether the box holds the first two points (else the first point twice).
struct RecordRow {
    eShapeType type;
    int kind;
    int flags;
    // Only the box, distance, circle and annulus branches of writeTypePart write this column;
    // arcs, circle pairs and scale bars spell the same number out there, so a change here must be
    // repeated in that code.
    int subtype;
    bool twoPointBox;
};
const RecordRow kRecords[] = {
    {ST_RECT, RK_BOX, 3, 0, true},
    {ST_ELLIPSE, RK_BOX, 5, 2, true},
    {ST_POLYGON, RK_POLYGON, 3, -1, false},
    {ST_HLINE, RK_BOX, 2, 5, true},
    {ST_VLINE, RK_BOX, 2, 4, true},
    {ST_ARBLINE, RK_BOX, 2, 3, true},
    {ST_ARROW, RK_BOX, 2, 3, true},
    {ST_POINT, RK_POINT, 1, -1, false},
    {ST_ANGLE, RK_ANGLE, 8, -1, false},
    {ST_4PTANGLE, RK_ANGLE, 8, -1, false},
    {ST_PARALLEL, RK_DISTANCE, 4, 0, false},
    {ST_TWOPARALLELS, RK_DISTANCE, 4, 3, false},
    {ST_VERTICAL, RK_DISTANCE, 4, 2, false},
    {ST_4PTVERTICAL, RK_DISTANCE, 4, 1, false},
    {ST_CIRCLE, RK_CIRCLE, 7, 0, false},
    {ST_2PTCIRCLE, RK_CIRCLE, 7, 1, false},
    {ST_3PTCIRCLE, RK_CIRCLE, 7, 2, false},
    {ST_CURVE, RK_CURVE, 2, -1, false},
    {ST_ANNULUS, RK_ANNULUS, 7, 4, false},
    {ST_TWOCIRCLES, RK_TWOCIRCLES, 4, 5, false},
    {ST_3PTTWOCIRCLES, RK_TWOCIRCLES, 4, 6, false},
    {ST_ARC, RK_ARC, 2, 3, false},
    {ST_TEXT, RK_TEXT, 0, -1, true},
    {ST_SCALEBAR, RK_SCALEBAR, 0, 20, false},
};

// Doubles as the filter for what gets stored: getMeasureSize and getMeasureData both skip shapes
// without a row, which keeps the record count and the byte size in step.
const RecordRow* recordRow(eShapeType t) {
    for (const RecordRow& r : kRecords)
        if (r.type == t) return &r;
    return nullptr; // the calibration line and the cross lines are never stored
}

// Size in bytes of a shape's record.
int recordSize(const ObShape& s) {
    // Computed apart from the bytes that writeTypePart emits, and the reader steps by this number,
    // so the two must change together. A triangle gives 201 + 8 * 3 = 225: 197 common bytes, 4 for
    // the count and 24 for the points.
    switch (s.type()) {
    case ST_POLYGON:
    case ST_CURVE:
        return 201 + 8 * s.ptCount();
    case ST_POINT:
        return 201;
    case ST_ANGLE:
        return 221;
    case ST_4PTANGLE:
        return 230;
    case ST_PARALLEL:
    case ST_TWOPARALLELS:
    case ST_VERTICAL:
    case ST_4PTVERTICAL:
        return 297;
    case ST_TEXT:
        // The text body is 104 fixed bytes plus two per UTF-16 unit plus a two-byte terminator;
        // with 197 in front that is 303 + 2 * n, so a three-letter text takes 309.
        return 303 + 2 * s.getText().size();
    case ST_SCALEBAR:
        return 229;
    case ST_CIRCLE:
    case ST_2PTCIRCLE:
    case ST_3PTCIRCLE:
    case ST_ANNULUS:
    case ST_TWOCIRCLES:
    case ST_3PTTWOCIRCLES:
    case ST_ARC:
        return 269;
    default:
        return 225;
    }
}

// A coordinate as stored: truncated toward zero, held inside int32.
int32_t truncated(double v) {
    // Converting a NaN or a double outside the int32 range to an integer is undefined in C++, so
    // those cases are settled before the cast: NaN and infinities give 0, 3e9 gives 2147483647,
    // and -3.7 simply becomes -3.
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Red goes in the lowest byte and alpha is dropped: red 255, green 128, blue 0 packs to 0x0080ff.
uint32_t packedColour(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

QColor unpackedColour(uint32_t v) {
    return QColor(int(v & 0xff), int(v >> 8 & 0xff), int(v >> 16 & 0xff));
}

// Little-endian output.
class Writer {
public:
    explicit Writer(QByteArray& out) : m_out(out) {}
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.append(static_cast<char>(v >> (8 * i) & 0xff));
    }
    void u8(uint8_t v) { m_out.append(static_cast<char>(v)); }
    void f64(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) m_out.append(static_cast<char>(bits >> (8 * i) & 0xff));
    }
    void zeros(int n) { m_out.append(QByteArray(n, '\0')); }
    void pt(const QPointF& p) {
        i32(truncated(p.x()));
        i32(truncated(p.y()));
    }

private:
    QByteArray& m_out;
};

// The common part of a record (197 bytes).
void setObjHeader(Writer& w, const ObShape& s, const RecordRow& row, int size) {
    const QPointF p0 = s.getPt(0);
    const QPointF p1 = row.twoPointBox ? s.getPt(1) : p0;
    const bool text = s.type() == ST_TEXT;
    // Offsets that parsing relies on: size 0, kind 4, first point 8, second point 16, width 32,
    // colour 40, flags 60, label 61, and the type part from 197.
    w.i32(size);
    w.i32(row.kind);
    w.pt(p0);
    w.pt(p1);
    w.i32(text ? 0 : 1);
    w.i32(0);
    w.i32(s.m_width);
    w.i32(1);
    w.u32(packedColour(s.m_lineColor));
    w.zeros(16);
    w.u8(static_cast<uint8_t>(row.flags));
    const QPointF label = text ? p0 : s.m_labelOffset;
    w.i32(truncated(label.x()));
    w.i32(truncated(label.y()));
    w.zeros(128);
}

void writeTypePart(Writer& w, const ObShape& s, const RecordRow& row, double resolution) {
    const eShapeType t = s.type();
    switch (row.kind) {
    case RK_POINT:
        w.i32(12);
        break;
    case RK_ANGLE:
        for (int i = 0; i < 3; ++i) w.pt(s.getPt(i));
        if (t == ST_4PTANGLE) {
            // This one extra byte shifts the fourth point to offset 25 of the type part, where
            // parseRecord looks for it.
            w.u8(1);
            w.pt(s.getPt(3));
        }
        break;
    case RK_BOX:
        w.i32(row.subtype);
        w.i32(0);
        // A plain line and an arrow share subtype 3, so this field alone tells them apart on
        // reading.
        w.i32(t == ST_ARROW ? 1 : 0);
        w.zeros(16);
        break;
    case RK_POLYGON:
    case RK_CURVE:
        w.i32(s.ptCount());
        for (const QPointF& p : s.pts()) w.pt(p);
        break;
    case RK_TEXT: {
        const QString text = s.getText();
        w.zeros(92);
        w.u32(packedColour(s.m_lineColor));
        w.i32(1);
        // The count includes the terminator: a text of three units stores 4, and the reader checks
        // 104 + 2 * 4 = 112 against the length of the type part.
        w.i32(text.size() + 1);
        for (const QChar c : text) {
            w.u8(static_cast<uint8_t>(c.unicode() & 0xff));
            w.u8(static_cast<uint8_t>(c.unicode() >> 8));
        }
        w.zeros(2);
        break;
    }
    case RK_DISTANCE: {
        w.i32(row.subtype);
        w.i32(t == ST_TWOPARALLELS ? 8 : 4);
        // Eight slots are written whatever the shape uses, which holds the body at 100 bytes;
        // unused ones become (0, 0).
        for (int i = 0; i < 8; ++i) {
            // The fourth slot of a vertical holds a point computed by the shape rather than one of
            // its own points. parseRecord drops it again by reading one point fewer than the
            // count.
            if (t == ST_VERTICAL && i == 3)
                w.pt(s.getDistPt(0));
            else
                w.pt(i < s.ptCount() ? s.getPt(i) : QPointF());
        }
        w.i32(t == ST_PARALLEL ? 0 : 1);
        w.i32(2);
        w.i32(s.m_width);
        w.i32(1);
        w.u32(packedColour(s.m_lineColor));
        w.zeros(8);
        break;
    }
    case RK_CIRCLE:
    case RK_ANNULUS:
        w.i32(row.subtype);
        for (int i = 0; i < 3; ++i) w.pt(i < s.ptCount() ? s.getPt(i) : QPointF());
        w.i32(t == ST_CIRCLE ? 0 : t == ST_2PTCIRCLE ? 2 : 3);
        w.zeros(40);
        break;
    case RK_ARC:
        w.i32(3);
        for (int i = 0; i < 3; ++i) w.pt(s.getPt(i));
        w.i32(3);
        w.zeros(40);
        break;
    case RK_TWOCIRCLES:
        if (t == ST_TWOCIRCLES) {
            w.i32(5);
            w.pt(s.getPt(0));
            w.pt(s.getPt(1));
            // With these 8 zero bytes the second pair of points starts at offset 32, the same
            // place as the second triple in the six-point form.
            w.zeros(8);
            w.i32(4);
            w.pt(s.getPt(2));
            w.pt(s.getPt(3));
            w.zeros(24);
        } else {
            w.i32(6);
            for (int i = 0; i < 3; ++i) w.pt(s.getPt(i));
            w.i32(6);
            for (int i = 3; i < 6; ++i) w.pt(s.getPt(i));
            w.pt(s.getDistPt(0));
            w.pt(s.getDistPt(1));
        }
        break;
    case RK_SCALEBAR: {
        const double length = s.getLength();
        w.i32(20);
        w.u32(packedColour(s.m_lineColor));
        w.i32(0xFFFFFF);
        // With a resolution the bar is stored as a real length and the pixel field is -1: 200
        // pixels at 2000000 pixels per metre give 0.0001. Without one the pixel length itself is
        // stored, cut to a whole number.
        w.f64(resolution != 0 ? length / resolution : 0.0);
        w.i32(resolution != 0 ? -1 : truncated(length));
        w.i32(3);
        w.i32(0);
        break;
    }
    default:
        break;
    }
}

// Bounded little-endian input over the measurement data: a read past the end sets the failed flag and
// gives 0.
class Reader {
public:
    Reader(const unsigned char* data, int length) : m_data(data), m_length(length) {}
    // Positions are 64-bit, so adding a 32-bit size from the file cannot wrap round and pass the
    // test.
    bool has(int64_t pos, int64_t n) const { return pos >= 0 && n >= 0 && pos + n <= m_length; }
    uint32_t u32(int64_t pos) {
        if (!has(pos, 4)) return fail();
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(m_data[pos + i]) << (8 * i);
        return v;
    }
    int32_t i32(int64_t pos) { return static_cast<int32_t>(u32(pos)); }
    uint16_t u16(int64_t pos) {
        if (!has(pos, 2)) return static_cast<uint16_t>(fail());
        return static_cast<uint16_t>(m_data[pos] | m_data[pos + 1] << 8);
    }
    double f64(int64_t pos) {
        if (!has(pos, 8)) return fail();
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(m_data[pos + i]) << (8 * i);
        double v = 0;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // A point; coordinates far outside any image mark the block as broken.
    QPointF pt(int64_t pos) {
        const int32_t x = i32(pos), y = i32(pos + 4);
        // 32768 is still accepted, 32769 is not. A point that ran past the end reads as 0 and
        // passes here, but its flag is already set.
        if (x < -kMaxCoordinate || x > kMaxCoordinate || y < -kMaxCoordinate || y > kMaxCoordinate) fail();
        return QPointF(x, y);
    }
    bool failed() const { return m_failed; }

private:
    // The flag is never cleared, so callers can read several fields and test failed() once
    // afterwards.
    uint32_t fail() {
        m_failed = true;
        return 0;
    }
    const unsigned char* m_data;
    int64_t m_length;
    bool m_failed = false;
};

// One record read from the walk; the shape it makes, or why it makes none.
struct ParsedRecord {
    // Null with damaged unset means an unknown record, which is skipped; damaged rejects the whole
    // block.
    std::unique_ptr<ObShape> shape;
    QList<QPointF> pts;
    QString text;
    bool hasText = false;
    QColor colour;
    double barLength = -1;
    bool damaged = false;
};

std::unique_ptr<ObShape> make(eShapeType t) {
    return std::unique_ptr<ObShape>(ObShapeFactory::createShape(t));
}

// Builds the shape of the record at pos (size s, type part at pos + 197 of length tlen).
ParsedRecord parseRecord(Reader& r, int64_t pos, int32_t s, double resolution) {
    ParsedRecord out;
    const int64_t tp = pos + kCommonSize;
    const int64_t tlen = int64_t(s) - kCommonSize;
    const int32_t kind = r.i32(pos + 4);
    // The box is read only by the kinds that use it: an unknown record's bytes are not judged.
    auto b0 = [&] { return r.pt(pos + 8); };
    auto b1 = [&] { return r.pt(pos + 16); };
    out.colour = unpackedColour(r.u32(pos + 40));
    auto subtype = [&] { return r.i32(tp); };
    switch (kind) {
    case RK_POINT:
        // Except for texts, a known kind with an unexpected length is treated like an unknown one:
        // no shape comes out, and the caller still steps over the record by its size.
        if (tlen != 4) break;
        out.shape = make(ST_POINT);
        out.pts << b0();
        break;
    case RK_ANGLE:
        if (s != 221 && s != 230) break;
        out.shape = make(s == 221 ? ST_ANGLE : ST_4PTANGLE);
        for (int i = 0; i < 3; ++i) out.pts << r.pt(tp + 8 * i);
        if (s == 230) out.pts << r.pt(tp + 25);
        break;
    case RK_BOX: {
        if (tlen != 28) break;
        static const struct {
            int subtype;
            eShapeType type;
        } boxes[] = {{0, ST_RECT}, {2, ST_ELLIPSE}, {4, ST_VLINE}, {5, ST_HLINE}};
        const int st = subtype();
        if (st == 3) out.shape = make(r.i32(tp + 8) == 1 ? ST_ARROW : ST_ARBLINE);
        for (const auto& b : boxes)
            if (b.subtype == st) out.shape = make(b.type);
        out.pts << b0() << b1();
        break;
    }
    case RK_POLYGON:
    case RK_CURVE: {
        const int64_t n = r.i32(tp);
        // Testing the count against the record length first bounds the loop: five points need 8 *
        // 5 + 4 = 44 bytes. The count is held in 64 bits so the product cannot overflow.
        if (n < 0 || tlen != 8 * n + 4) break;
        out.shape = make(kind == RK_POLYGON ? ST_POLYGON : ST_CURVE);
        for (int64_t i = 0; i < n; ++i) out.pts << r.pt(tp + 4 + 8 * i);
        break;
    }
    case RK_TEXT: {
        const int64_t c = r.i32(tp + 100);
        if (c < 1 || tlen != 104 + 2 * c) {
            // A length that does not fit its own record is a broken block, not an unknown record.
            out.damaged = true;
            break;
        }
        out.shape = make(ST_TEXT);
        out.colour = unpackedColour(r.u32(tp + 92));
        out.pts << b0() << b1();
        for (int64_t i = 0; i < c; ++i) {
            const uint16_t u = r.u16(tp + 104 + 2 * i);
            if (u == 0) break;
            out.text.append(QChar(u));
        }
        out.hasText = true;
        break;
    }
    case RK_DISTANCE: {
        if (tlen != 100) break;
        static const struct {
            int subtype;
            eShapeType type;
        } kinds[] = {{0, ST_PARALLEL}, {1, ST_4PTVERTICAL}, {2, ST_VERTICAL}, {3, ST_TWOPARALLELS}};
        const int st = subtype();
        const int32_t count = r.i32(tp + 4);
        // The body has eight point slots, so a larger count would read into the fields behind
        // them.
        if (count < 0 || count > 8) {
            out.damaged = true;
            break;
        }
        for (const auto& k : kinds)
            if (k.subtype == st) out.shape = make(k.type);
        // Subtype 2 is the vertical, whose last counted point is the derived one: 4 stored, 3
        // read. A count of 0 gives -1 and the loop does not run.
        const int n = st == 2 ? count - 1 : count;
        for (int i = 0; i < n; ++i) out.pts << r.pt(tp + 8 + 8 * i);
        break;
    }
    case RK_CIRCLE: {
        if (tlen != 72) break;
        const int st = subtype();
        // ST_RECT stands for no match here, since no circle subtype maps to it.
        const eShapeType t = st == 0 ? ST_CIRCLE : st == 1 ? ST_2PTCIRCLE : st == 2 ? ST_3PTCIRCLE : ST_RECT;
        if (t == ST_RECT) break;
        out.shape = make(t);
        for (int i = 0; i < (t == ST_3PTCIRCLE ? 3 : 2); ++i) out.pts << r.pt(tp + 4 + 8 * i);
        break;
    }
    case RK_ARC:
    case RK_ANNULUS:
        if (tlen != 72) break;
        out.shape = make(kind == RK_ARC ? ST_ARC : ST_ANNULUS);
        for (int i = 0; i < 3; ++i) out.pts << r.pt(tp + 4 + 8 * i);
        break;
    case RK_TWOCIRCLES: {
        if (tlen != 72) break;
        const int st = subtype();
        if (st == 5) {
            out.shape = make(ST_TWOCIRCLES);
            for (int off : {4, 12, 32, 40}) out.pts << r.pt(tp + off);
        } else if (st == 6) {
            out.shape = make(ST_3PTTWOCIRCLES);
            for (int off : {4, 12, 20, 32, 40, 48}) out.pts << r.pt(tp + off);
        }
        break;
    }
    case RK_SCALEBAR: {
        if (tlen != 32) break;
        const int32_t px = r.i32(tp + 20);
        // A positive pixel field wins; otherwise the real length is scaled by the block's
        // resolution, so 0.0001 at 2000000 comes back as 200 pixels.
        const double length = px > 0 ? double(px) : r.f64(tp + 12) * resolution;
        if (!std::isfinite(length) || length < 0) {
            out.damaged = true;
            break;
        }
        out.shape = make(ST_SCALEBAR);
        out.barLength = length;
        out.pts << b0();
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace

ObExiv2Manager* ObExiv2Manager::sharedInstance() {
    static ObExiv2Manager instance;
    return &instance;
}

QByteArray ObExiv2Manager::blockMarker() {
    return QByteArray(kMarker, sizeof kMarker);
}

void ObExiv2Manager::burnWatermark(const QString& text, QImage& image) {
    if (text.isEmpty() || image.isNull()) return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::HighQualityAntialiasing, true);
    painter.setPen(QColor(0, 128, 0));
    QFont font = painter.font();
    font.setWeight(75);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, image.width() - 20, image.height() - 20), Qt::AlignRight | Qt::AlignBottom,
                     text);
}

void ObExiv2Manager::burn(const QList<ObShape*>& shapes, QImage& image) {
    if (shapes.isEmpty() || image.isNull()) return;
    // The offset is shared by all shapes. It is zeroed so that they paint in image coordinates,
    // and put back at the end so that later painting elsewhere is not shifted.
    const QPointF saved = ObShape::m_offset;
    ObShape::m_offset = QPointF(0, 0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::HighQualityAntialiasing, true);
    for (ObShape* s : shapes) {
        // The list must hold no null entries, and the selection is not restored afterwards.
        s->m_bSelected = false;
        if (s->type() != ST_CALIBRATION) s->paintShape(painter);
    }
    ObShape::m_offset = saved;
}

int ObExiv2Manager::getMeasureSize(const QList<ObShape*>& shapes) const {
    int size = kHeaderSize;
    for (const ObShape* s : shapes)
        if (s && recordRow(s->type())) size += recordSize(*s);
    return size;
}

QByteArray ObExiv2Manager::getMeasureData(const QList<ObShape*>& shapes, double resolution) const {
    QList<const ObShape*> stored;
    for (const ObShape* s : shapes)
        if (s && recordRow(s->type())) stored.append(s);
    const int size = getMeasureSize(shapes);
    // Counts the 36 prefix bytes and all that follows, but not the marker, which save puts in
    // front.
    const int32_t total = kPrefixSize + size;

    QByteArray data;
    data.reserve(size);
    Writer w(data);
    w.i32(1);
    w.i32(-1);
    w.i32(0);
    w.f64(resolution);
    w.i32(stored.size());
    w.i32(1);
    w.zeros(128);
    for (const ObShape* s : stored) {
        const RecordRow& row = *recordRow(s->type());
        setObjHeader(w, *s, row, recordSize(*s));
        writeTypePart(w, *s, row, resolution);
    }

    // The digest runs over the length field first and then the data, leaving out the tag, so the
    // length must be final before hashing.
    QByteArray lengthField;
    Writer(lengthField).i32(total);
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(lengthField);
    md5.addData(data);

    QByteArray out(kPrefixTag, sizeof kPrefixTag);
    out += md5.result();
    out += lengthField;
    out += data;
    return out;
}

QList<ObShape*> ObExiv2Manager::extractShapesFromExiv2Info(const Exiv2Info& info, double& resolution,
                                                           eLoadStatus* status) const {
    if (status) *status = LOAD_DAMAGED;
    QList<ObShape*> none;
    // The smallest block, one without records, is 36 + 156 = 192 bytes; checking that here keeps
    // the fixed header reads below in bounds.
    if (!info.data || info.length < kPrefixSize + kHeaderSize) return none;
    Reader r(info.data, info.length);
    const double res = r.f64(kPrefixSize + 12);
    const int32_t count = r.i32(kPrefixSize + 20);
    if (!std::isfinite(res) || res < 0) return none;

    // Shapes are owned here until the walk is done, so an early return frees those already made.
    std::vector<std::unique_ptr<ObShape>> made;
    int64_t pos = kPrefixSize + kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        if (!r.has(pos, kCommonSize)) return none;
        const int32_t s = r.i32(pos);
        // A size of at least 197 also makes each step move forward, so a huge count stops at the
        // end of the data.
        if (s < kCommonSize || !r.has(pos, s)) return none;
        const int64_t recStart = pos;
        ParsedRecord rec = parseRecord(r, recStart, s, res);
        if (rec.damaged || r.failed()) return none;
        // Advanced before the unknown-record test, since continue would otherwise read the same
        // record again.
        pos += s;
        if (!rec.shape) continue; // a kind or subtype this reader does not know
        const int32_t width = r.i32(recStart + 32);
        const QPointF label = r.pt(recStart + 61);
        if (r.failed() || width < 0 || width > kMaxLineWidth) return none;
        ObShape* shape = rec.shape.get();
        // parseRecord sets a length of 0 or more only for a scale bar, which is what makes this
        // downcast valid.
        if (rec.barLength >= 0) static_cast<ObScaleBar*>(shape)->setLength(rec.barLength);
        for (int k = 0; k < rec.pts.size(); ++k) shape->setPt(k, rec.pts[k]);
        if (rec.hasText) shape->setText(rec.text);
        shape->m_labelOffset = label;
        shape->m_lineColor = rec.colour;
        shape->m_width = width;
        made.push_back(std::move(rec.shape));
    }
    // Assigned only after the last record, so a damaged block leaves the caller's value as it was.
    resolution = res;
    if (status) *status = LOAD_OK;
    QList<ObShape*> out;
    for (auto& s : made) out.append(s.release());
    return out;
}

namespace {
// A file's image, read whole into memory for its metadata to be changed there. Exiv2 writes a file
// through stdio and does not tell a write cut short as the file closes (a full disk): the result is
// written back by writeBack, every byte checked. The image reads from bytes: they must outlive it.
Exiv2::Image::AutoPtr openInMemory(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Exiv2::Image::AutoPtr();
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty()) return Exiv2::Image::AutoPtr();
    // Throws an Exiv2 error for data of an unknown type, unlike the failures above, which give a
    // null pointer; callers need both a test and a try block.
    return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), bytes.size());
}

// Writes the image's metadata, then the whole file to path; false when any of it was not written.
bool writeBack(Exiv2::Image& image, const QString& path) {
    image.writeMetadata();
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0) return false;
    const Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
    io.close();
    return writeFileBytes(path, QByteArray(reinterpret_cast<const char*>(data.pData_), int(data.size_)));
}
} // namespace

bool ObExiv2Manager::save(const QString& path, const double& resolution, const QList<ObShape*>& shapes) {
    // Written as a negated comparison so that a NaN resolution also counts as none. No shapes but
    // a resolution of 2000000 is still stored, as a block without records.
    const bool nothing = shapes.isEmpty() && !(resolution > 0);
    const QByteArray value = blockMarker() + getMeasureData(shapes, resolution);
    if (nothing) return removeBlock(path);
    try {
        // Declared before the image so that it is destroyed after it.
        QByteArray file;
        auto image = openInMemory(path, file);
        if (!image.get()) return false;
        // The file's own metadata stays; only the maker note becomes ours.
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        for (auto it = exif.begin(); it != exif.end();) {
            // Exiv2 splits the maker notes of known cameras into tags of their own groups, so
            // erasing the raw key alone would leave pieces of the old note to be written out with
            // ours.
            if (it->key() == kMakerNoteKey || Exiv2::ExifTags::isMakerGroup(it->groupName()))
                it = exif.erase(it);
            else
                ++it;
        }
        auto v = Exiv2::Value::create(Exiv2::undefined);
        v->read(reinterpret_cast<const Exiv2::byte*>(value.constData()), value.size(), Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey(kMakerNoteKey), v.get());
        image->setExifData(exif);
        return writeBack(*image, path);
    } catch (const Exiv2::AnyError& e) {
        qWarning("Lumora: the measurements could not be stored in %s: %s", qPrintable(path), e.what());
        return false;
    }
}

// A file saved in place keeps its metadata: measurements deleted since an earlier save must not
// come back from the block that save wrote. A maker note that is not ours stays.
bool ObExiv2Manager::removeBlock(const QString& path) {
    // Both variables sit outside the try blocks because the second block works on the image opened
    // in the first. The bytes come first so that they outlive the image.
    QByteArray file;
    Exiv2::Image::AutoPtr image;
    try {
        if (!QFileInfo::exists(path)) return true;
        image = openInMemory(path, file);
        if (!image.get()) return true;
        image->readMetadata();
    } catch (const Exiv2::AnyError&) {
        return true; // a file without readable metadata holds no block
    }
    // From here the file has been read, so a failure could leave our block in place and is
    // reported as false.
    try {
        Exiv2::ExifData exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey(kMakerNoteKey));
        if (it == exif.end() || it->size() < static_cast<long>(sizeof kMarker)) return true;
        std::vector<unsigned char> bytes(static_cast<size_t>(it->size()));
        it->copy(bytes.data(), Exiv2::littleEndian);
        if (std::memcmp(bytes.data(), kMarker, sizeof kMarker) != 0) return true;
        exif.erase(it);
        image->setExifData(exif);
        return writeBack(*image, path);
    } catch (const Exiv2::AnyError& e) {
        qWarning("Lumora: the measurements could not be removed from %s: %s", qPrintable(path), e.what());
        return false;
    }
}

QList<ObShape*> ObExiv2Manager::load(const QString& path, double& resolution, eLoadStatus* status) {
    // Preset, so the early returns and an Exiv2 error on the way to the block need not set it.
    if (status) *status = LOAD_NO_BLOCK;
    try {
        auto image = Exiv2::ImageFactory::open(std::string(path.toUtf8().constData()), false);
        if (!image.get()) return {};
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey(kMakerNoteKey));
        if (it == exif.end()) return {};
        const long size = it->size();
        // The marker alone is not a block, and the upper bound lets the length fit the int in
        // Exiv2Info.
        if (size <= 16 || size > std::numeric_limits<int>::max()) return {};
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        it->copy(bytes.data(), Exiv2::littleEndian);
        if (std::memcmp(bytes.data(), kMarker, sizeof kMarker) != 0) return {};
        Exiv2Info info;
        // Points into the local vector, so it holds only for the call below, which copies what it
        // needs.
        info.data = bytes.data() + sizeof kMarker;
        info.length = static_cast<int>(size - sizeof kMarker);
        eLoadStatus found = LOAD_DAMAGED;
        QList<ObShape*> shapes = extractShapesFromExiv2Info(info, resolution, &found);
        if (status) *status = found;
        if (found == LOAD_DAMAGED)
            qWarning("Lumora: the measurements stored in %s are damaged", qPrintable(path));
        return shapes;
    } catch (const Exiv2::AnyError&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

#pragma GCC diagnostic pop
