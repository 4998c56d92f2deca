// The measurement block in image metadata: its bytes, the round trip of every stored kind through real
// image files, the reader's answers to foreign, unknown and hostile blocks, and painting shapes and
// watermarks into pixels.
#include "measure/obareashapes.h"
#include "measure/obcalibshapes.h"
#include "measure/obexiv2manager.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cstring>
#include <memory>

namespace {

using Shapes = std::vector<std::unique_ptr<ObShape>>;

// Builds a shape, hands it to the list and returns a borrowed pointer for further setup. That
// pointer stays valid when the vector grows, because only the unique_ptr moves and not the shape.
// Points go in by index from 0, in the order written, through setPt.
ObShape* add(Shapes& list, eShapeType t, std::initializer_list<QPointF> pts) {
    list.emplace_back(ObShapeFactory::createShape(t));
    ObShape* s = list.back().get();
    int i = 0;
    for (const QPointF& p : pts) s->setPt(i++, p);
    return s;
}

// The manager takes plain pointers, so this lends them out in list order. Ownership stays with the
// Shapes list, which must outlive every use of the result.
QList<ObShape*> raw(const Shapes& list) {
    QList<ObShape*> out;
    for (const auto& s : list) out.append(s.get());
    return out;
}

// Copies the four bytes instead of casting the pointer, because many record fields sit at odd
// offsets such as 61 and 65. The caller keeps pos + 4 within the array. The value is read in the
// byte order of the machine.
int32_t i32At(const QByteArray& b, int pos) {
    int32_t v = 0;
    std::memcpy(&v, b.constData() + pos, 4);
    return v;
}

// b.data() detaches a QByteArray that shares its bytes, so spoiling a copy leaves the block it was
// copied from intact.
void putI32(QByteArray& b, int pos, int32_t v) {
    std::memcpy(b.data() + pos, &v, 4);
}

// The parsed shapes of a block, owned.
struct Parsed {
    // Destroying Parsed frees the shapes, so a pointer taken from here must not outlive it.
    Shapes shapes;
    // A value no block in these tests holds, so a test can tell "left alone" from "read as
    // something".
    double resolution = -7;
    ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
};

// Runs the reader on bytes in memory, without the 16-byte marker that precedes them in a file.
// info only points into data, so data has to live until the extraction is done. The returned raw
// pointers are taken over one by one.
Parsed parse(const QByteArray& data) {
    Parsed p;
    Exiv2Info info;
    info.data = reinterpret_cast<const unsigned char*>(data.constData());
    info.length = data.size();
    for (ObShape* s :
         ObExiv2Manager::sharedInstance()->extractShapesFromExiv2Info(info, p.resolution, &p.status))
        p.shapes.emplace_back(s);
    return p;
}

// The prefix is 36 bytes: 16 fixed ones, a 16-byte MD5 digest and a 4-byte size. The header after
// it takes 156, so the first record starts at 192.
constexpr int kRecords = 36 + 156; // start of the first record in the measurement data

// One of every kind that has a class, with colours, widths and label offsets of its own.
Shapes everyKind() {
    // Coordinates are whole numbers because the file keeps points as 32-bit integers, and a
    // fraction would not survive the round trip. Later checks compare against what each shape
    // holds after setPt, not against these literals.
    Shapes l;
    add(l, ST_RECT, {{10, 20}, {110, 70}});
    add(l, ST_ELLIPSE, {{30, 30}, {80, 60}});
    add(l, ST_POLYGON, {{1, 2}, {50, 2}, {25, 40}, {3, 30}});
    add(l, ST_HLINE, {{5, 100}, {90, 100}});
    add(l, ST_VLINE, {{150, 5}, {150, 95}});
    add(l, ST_ARBLINE, {{0, 0}, {33, 44}});
    add(l, ST_ARROW, {{60, 60}, {10, 90}});
    add(l, ST_POINT, {{77, 88}});
    add(l, ST_CURVE, {{0, 0}, {4, 3}, {8, 9}, {20, 20}});
    add(l, ST_ARC, {{10, 0}, {0, 10}, {-10, 0}});
    add(l, ST_ANGLE, {{10, 0}, {0, 0}, {0, -10}});
    add(l, ST_4PTANGLE, {{0, 0}, {10, 0}, {5, -5}, {5, 5}});
    add(l, ST_PARALLEL, {{0, 0}, {10, 0}, {2, 5}, {8, 9}});
    add(l, ST_TWOPARALLELS, {{0, 0}, {10, 0}, {10, 4}, {0, 4}, {0, 20}, {10, 20}, {0, 30}, {10, 33}});
    add(l, ST_VERTICAL, {{0, 0}, {10, 0}, {3, 4}});
    add(l, ST_4PTVERTICAL, {{0, 0}, {10, 0}, {5, 1}, {9, 7}});
    add(l, ST_CIRCLE, {{50, 50}, {60, 58}});
    add(l, ST_2PTCIRCLE, {{10, 10}, {40, 30}});
    add(l, ST_3PTCIRCLE, {{0, 0}, {40, 0}, {0, 20}});
    add(l, ST_ANNULUS, {{80, 80}, {90, 80}, {80, 100}});
    add(l, ST_TWOCIRCLES, {{20, 20}, {25, 20}, {90, 90}, {90, 99}});
    add(l, ST_3PTTWOCIRCLES, {{20, 20}, {30, 20}, {20, 30}, {60, 40}, {70, 40}, {60, 50}});
    ObShape* text = add(l, ST_TEXT, {{40, 10}, {140, 40}});
    // Characters outside ASCII show that the text is not narrowed to ASCII on its way through the
    // block.
    text->setText(QString::fromUtf8("Zelle ²µ"));
    auto* bar = static_cast<ObScaleBar*>(add(l, ST_SCALEBAR, {}));
    bar->setLength(120);
    bar->setPt(0, QPointF(150, 130));
    int k = 0;
    for (auto& s : l) {
        // Keeps each channel within 0 to 255, outside which QColor is invalid. The last of the 24
        // shapes has k = 23 and gets (230, 25, 69). The formula holds up to k = 25, so a list of
        // more than 26 shapes needs another one.
        s->m_lineColor = QColor(10 * k, 255 - 10 * k, 3 * k);
        s->m_width = k % 4;
        s->m_labelOffset = QPointF(k, -2 * k);
        ++k;
    }
    return l;
}

// Compares what a record carries, then checks name, visibility and lock against fixed values,
// since these are not taken from the original. The type is streamed into the messages to show
// which kind failed.
void expectSame(const ObShape& a, const ObShape& b, bool textFirstPointIsLabel) {
    EXPECT_EQ(b.type(), a.type());
    EXPECT_EQ(b.pts(), a.pts()) << a.type();
    EXPECT_EQ(b.m_lineColor, a.m_lineColor) << a.type();
    EXPECT_EQ(b.m_width, a.m_width) << a.type();
    // A text record holds its first point where other kinds hold the label offset. The text at
    // (40, 10) was given the offset (22, -44), yet comes back with (40, 10).
    if (a.type() == ST_TEXT && textFirstPointIsLabel)
        EXPECT_EQ(b.m_labelOffset, a.getPt(0));
    else
        EXPECT_EQ(b.m_labelOffset, a.m_labelOffset) << a.type();
    EXPECT_EQ(b.getText(), a.getText()) << a.type();
    EXPECT_DOUBLE_EQ(b.getLength(), a.getLength()) << a.type();
    EXPECT_TRUE(b.m_name.isEmpty());
    EXPECT_TRUE(b.m_bVisible);
    EXPECT_FALSE(b.m_bLocked);
}

// Common setup for the tests below. None of them touches host or size directly; both simply live
// as long as the test. The temporary directory is deleted with its files when the fixture goes.
class Block : public ::testing::Test {
protected:
    FakeMeasureHost host;
    ImageSize size{400, 300};
    ObExiv2Manager* exiv = ObExiv2Manager::sharedInstance();
    QTemporaryDir dir;

    // Writes a small grey picture whose format follows from the suffix of the name. It uses EXPECT
    // because gtest's ASSERT macros return without a value and so cannot stand in a function that
    // returns one.
    QString image(const char* name) {
        const QString path = dir.filePath(name);
        QImage img(160, 140, QImage::Format_RGB32);
        img.fill(Qt::gray);
        EXPECT_TRUE(img.save(path));
        return path;
    }
};

} // namespace

// Pins the byte layout with literal offsets, so a change in the writer shows here even if the
// reader was changed to match it.
TEST_F(Block, LayoutOfHeaderAndRecords) {
    // Empty list: prefix and header only, 208 bytes with the marker.
    QByteArray d = exiv->getMeasureData({}, 250000);
    ASSERT_EQ(d.size() + 16, 208);
    EXPECT_EQ(d.left(16).toHex(), QByteArray("e102a12ecf6bae4f90a77208805eade6"));
    EXPECT_EQ(i32At(d, 32), 192);
    // The digest covers everything from offset 32 to the end, the size field included, but not the
    // 16 fixed bytes or itself.
    EXPECT_EQ(QCryptographicHash::hash(d.mid(32), QCryptographicHash::Md5), d.mid(16, 16));
    double res = 0;
    std::memcpy(&res, d.constData() + 36 + 12, 8);
    EXPECT_EQ(res, 250000);
    EXPECT_EQ(i32At(d, 36 + 20), 0);
    // These are the three integers ahead of the resolution, which sits at header offset 12, with
    // the record count after it at 20.
    const int32_t header[] = {1, -1, 0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i32At(d, 36 + 4 * i), header[i]);
    EXPECT_EQ(i32At(d, 36 + 24), 1);

    // Cross lines are left out; a rectangle is one 225-byte record with its points truncated.
    Shapes l;
    add(l, ST_CROSSHLINE, {{0, 10}, {100, 10}});
    // Truncation goes towards zero and does not round or floor: 10.9 becomes 10, -0.5 becomes 0,
    // and the label's -7.8 becomes -7.
    ObShape* r = add(l, ST_RECT, {{10.9, -0.5}, {40.2, 60.7}});
    r->m_width = 3;
    r->m_lineColor = QColor(0x12, 0x34, 0x56);
    r->m_labelOffset = QPointF(-7.8, 9.9);
    d = exiv->getMeasureData(raw(l), 0);
    ASSERT_EQ(d.size(), kRecords + 225);
    // getMeasureSize counts the header and records, 381 bytes here, without the 36-byte prefix.
    // The size field at offset 32 counts the prefix too and so holds 417.
    EXPECT_EQ(exiv->getMeasureSize(raw(l)), 156 + 225);
    EXPECT_EQ(i32At(d, 32), 36 + 156 + 225);
    EXPECT_EQ(i32At(d, 36 + 20), 1);
    const QByteArray rec = d.mid(kRecords);
    // Offsets are relative to the record. 0 is its size, 4 its kind, 8 to 20 the two points, 32
    // the line width, 40 the colour, 61 and 65 the label offset. The colour has red in its lowest
    // byte, so (0x12, 0x34, 0x56) reads as 0x563412.
    struct Field {
        int offset;
        int32_t value;
    } fields[] = {{0, 225}, {4, 3},  {8, 10},        {12, 0},  {16, 40}, {20, 60}, {24, 1},  {28, 0},
                  {32, 3},  {36, 1}, {40, 0x563412}, {61, -7}, {65, 9},  {197, 0}, {201, 0}, {205, 0}};
    for (const Field& f : fields) EXPECT_EQ(i32At(rec, f.offset), f.value) << "record offset " << f.offset;
    // This field is a single byte, which is why the integers after it start at the odd offset 61.
    EXPECT_EQ(rec.at(60), 3);

    // Sizes of the growing kinds.
    Shapes p;
    add(p, ST_POLYGON, {{0, 0}, {1, 0}, {2, 2}, {0, 3}, {5, 5}});
    // Each point adds 8 bytes: 201 + 5 * 8 = 241.
    EXPECT_EQ(i32At(exiv->getMeasureData(raw(p), 0), kRecords), 241);
    Shapes t;
    add(t, ST_TEXT, {{50, 60}, {90, 80}})->setText("abc");
    const QByteArray td = exiv->getMeasureData(raw(t), 0);
    EXPECT_EQ(i32At(td, kRecords), 309);
    // The stored length counts the terminator, so "abc" gives 4. Characters follow at offset 301
    // with two bytes each, which makes 301 + 4 * 2 = 309.
    EXPECT_EQ(i32At(td, kRecords + 197 + 100), 4);
    EXPECT_EQ(i32At(td, kRecords + 61), 50); // a text record's label position is its first point
    EXPECT_EQ(i32At(td, kRecords + 24), 0);
}

TEST_F(Block, EveryKindRoundTripsThroughTheBytes) {
    const Shapes in = everyKind();
    // The manager's output goes straight to its reader, so a failure here lies in the record code
    // and not in the image file handling.
    Parsed out = parse(exiv->getMeasureData(raw(in), 4000));
    EXPECT_EQ(out.status, ObExiv2Manager::LOAD_OK);
    EXPECT_EQ(out.resolution, 4000);
    ASSERT_EQ(out.shapes.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) expectSame(*in[i], *out.shapes[i], true);
}

TEST_F(Block, EveryKindRoundTripsThroughImageFiles) {
    const Shapes in = everyKind();
    // The three names make the block pass through JPEG, PNG and TIFF, which each store metadata in
    // their own way.
    for (const char* name : {"a.jpg", "b.png", "c.tif"}) {
        const QString path = image(name);
        ASSERT_TRUE(exiv->save(path, 2500, raw(in))) << name;
        // Still an image.
        EXPECT_FALSE(QImage(path).isNull()) << name;
        double res = 1;
        ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
        Shapes out;
        for (ObShape* s : exiv->load(path, res, &status)) out.emplace_back(s);
        EXPECT_EQ(status, ObExiv2Manager::LOAD_OK) << name;
        EXPECT_EQ(res, 2500) << name;
        ASSERT_EQ(out.size(), in.size()) << name;
        for (size_t i = 0; i < in.size(); ++i) expectSame(*in[i], *out[i], true);
    }
    // A scale bar stored without a resolution keeps its pixel length.
    Shapes bar;
    static_cast<ObScaleBar*>(add(bar, ST_SCALEBAR, {}))->setLength(77);
    bar[0]->setPt(0, QPointF(100, 100));
    Parsed back = parse(exiv->getMeasureData(raw(bar), 0));
    ASSERT_EQ(back.shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(back.shapes[0]->getLength(), 77);
}

TEST_F(Block, NothingToStoreLeavesTheFileAlone) {
    const QString path = image("empty.png");
    // The lambda closes the file before save runs, so the bytes are read in full and no open
    // handle is left on it.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // With no shapes and a resolution of 0 there is nothing to keep. That counts as success, and
    // the file is not rewritten. Either one alone is enough to store a block.
    EXPECT_TRUE(exiv->save(path, 0, {}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // An empty list with a resolution is stored: no shape, the resolution back.
    EXPECT_TRUE(exiv->save(path, 250000, {}));
    double res = 0;
    ObExiv2Manager::eLoadStatus status;
    EXPECT_TRUE(exiv->load(path, res, &status).isEmpty());
    EXPECT_EQ(status, ObExiv2Manager::LOAD_OK);
    EXPECT_EQ(res, 250000);
}

TEST_F(Block, SaveKeepsTheFilesOtherMetadataAndReportsFailure) {
    const QString path = image("tagged.jpg");
    {
        auto img = Exiv2::ImageFactory::open(path.toStdString());
        Exiv2::ExifData exif;
        exif["Exif.Image.Artist"] = "Lab 3";
        // The cast makes Exiv2 store an unsigned short, the type the Exif orientation tag has.
        exif["Exif.Image.Orientation"] = uint16_t(6);
        img->setExifData(exif);
        img->writeMetadata();
    }
    Shapes l;
    add(l, ST_POINT, {{5, 5}});
    ASSERT_TRUE(exiv->save(path, 0, raw(l)));
    // Opens the file afresh, so the checks see what reached the disk. readMetadata has to come
    // before exifData, which is empty until then.
    auto img = Exiv2::ImageFactory::open(path.toStdString());
    img->readMetadata();
    const Exiv2::ExifData& exif = img->exifData();
    auto artist = exif.findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    ASSERT_NE(artist, exif.end());
    EXPECT_EQ(artist->toString(), "Lab 3");
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    ASSERT_NE(orientation, exif.end());
    EXPECT_EQ(orientation->toLong(), 6);
    auto note = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    ASSERT_NE(note, exif.end());
    // Marker, prefix, header and one point record of 201 bytes: 409 in all.
    EXPECT_EQ(note->size(), 16 + 36 + 156 + 201);

    // A file that is not there, or not an image, stores nothing and says so.
    EXPECT_FALSE(exiv->save(dir.filePath("missing.jpg"), 0, raw(l)));
    QFile junk(dir.filePath("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    EXPECT_FALSE(exiv->save(junk.fileName(), 0, raw(l)));
}

TEST_F(Block, ForeignOrMissingMakerNotesGiveNoShapes) {
    const QString plain = image("plain.jpg");
    const QString foreign = image("foreign.jpg");
    {
        auto img = Exiv2::ImageFactory::open(foreign.toStdString());
        Exiv2::ExifData exif;
        auto v = Exiv2::Value::create(Exiv2::undefined);
        // Long enough to hold a marker, but it does not start with ours, so the reader has to take
        // it for another program's note.
        const QByteArray other(64, 'x');
        v->read(reinterpret_cast<const Exiv2::byte*>(other.constData()), other.size(), Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), v.get());
        img->setExifData(exif);
        img->writeMetadata();
    }
    for (const QString& path : {plain, foreign, dir.filePath("missing.png")}) {
        double res = 123;
        // Starts as LOAD_OK so that the check below fails unless load really sets the status. The
        // resolution likewise starts at a value that must come back unchanged.
        ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_OK;
        EXPECT_TRUE(exiv->load(path, res, &status).isEmpty()) << qPrintable(path);
        EXPECT_EQ(res, 123);
        EXPECT_EQ(status, ObExiv2Manager::LOAD_NO_BLOCK);
    }
}

TEST_F(Block, UnknownRecordsAreSkippedByTheirSize) {
    Shapes l;
    add(l, ST_RECT, {{1, 2}, {3, 4}});
    add(l, ST_ARBLINE, {{5, 6}, {7, 8}});
    add(l, ST_POINT, {{9, 10}});
    QByteArray d = exiv->getMeasureData(raw(l), 0);
    putI32(d, kRecords + 4, 2);         // the rectangle becomes a kind no one knows
    // The line's record follows the 225-byte rectangle, and its subtype is at record offset 197.
    // The digest is not renewed after either edit, and the block is still expected to load.
    putI32(d, kRecords + 225 + 197, 1); // the line gets a subtype no one knows
    Parsed out = parse(d);
    EXPECT_EQ(out.status, ObExiv2Manager::LOAD_OK);
    ASSERT_EQ(out.shapes.size(), 1u);
    EXPECT_EQ(out.shapes[0]->type(), ST_POINT);
    EXPECT_EQ(out.shapes[0]->getPt(0), QPointF(9, 10));
}

TEST_F(Block, HostileBlocksGiveNoShapesAndSaySo) {
    Shapes l;
    add(l, ST_POINT, {{9, 10}});
    add(l, ST_TEXT, {{1, 1}, {60, 30}})->setText("hi");
    const QByteArray good = exiv->getMeasureData(raw(l), 1000);
    // The point record ahead of the text is 201 bytes long.
    const int textRec = kRecords + 201;
    // Each case spoils one field of a good block. Some values also try the arithmetic: 1 << 30
    // characters of two bytes come to 2^31, one more than a 32-bit int can hold. Eight bytes of
    // 0xff make a double that is NaN.
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> spoil;
    } cases[] = {
        {"count beyond the records", [](QByteArray& d) { putI32(d, 36 + 20, 3); }},
        {"record size zero", [](QByteArray& d) { putI32(d, kRecords, 0); }},
        {"record size negative", [](QByteArray& d) { putI32(d, kRecords, -201); }},
        {"record past the end", [&](QByteArray& d) { putI32(d, textRec, 100000); }},
        {"text longer than its record", [&](QByteArray& d) { putI32(d, textRec + 197 + 100, 1 << 30); }},
        {"text length negative", [&](QByteArray& d) { putI32(d, textRec + 197 + 100, -5); }},
        {"line width absurd", [](QByteArray& d) { putI32(d, kRecords + 32, 1 << 30); }},
        {"point far outside any image", [](QByteArray& d) { putI32(d, kRecords + 8, 1 << 30); }},
        {"label far outside any image", [](QByteArray& d) { putI32(d, kRecords + 65, -(1 << 30)); }},
        {"resolution not a number", [](QByteArray& d) { std::memset(d.data() + 36 + 12, 0xff, 8); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the damage does not add up.
        QByteArray d = good;
        c.spoil(d);
        Parsed out = parse(d);
        EXPECT_TRUE(out.shapes.empty()) << c.what;
        EXPECT_EQ(out.status, ObExiv2Manager::LOAD_DAMAGED) << c.what;
        // The resolution is stored ahead of the records, yet it must not be handed out when a
        // later record proves damaged.
        EXPECT_EQ(out.resolution, -7) << c.what;
    }
    // Every truncation of a good block: no crash, never a shape from a cut record.
    for (int n = 0; n < good.size(); ++n) {
        Parsed out = parse(good.left(n));
        // Holds even where the cut falls between records. The first 393 bytes contain the whole
        // point record, but the header still promises two shapes. An empty block is damaged too,
        // not missing.
        EXPECT_EQ(out.status, ObExiv2Manager::LOAD_DAMAGED) << n;
    }
    // A text without its terminator ends at its length.
    QByteArray d = good;
    // Overwrites the low byte of the third 16-bit character, which was the terminator of "hi". The
    // stored length is 3, so all three characters now count as text.
    d[textRec + 197 + 104 + 4] = 'x';
    Parsed out = parse(d);
    ASSERT_EQ(out.shapes.size(), 2u);
    EXPECT_EQ(out.shapes[1]->getText(), QString("hix"));

    // A damaged block in a file opens as no shapes, with the damage reported.
    const QString path = image("hostile.jpg");
    {
        QByteArray spoilt = ObExiv2Manager::blockMarker() + good;
        // In a file the marker comes first, so every block offset moves by 16. This sets the size
        // of the first record to -1.
        putI32(spoilt, 16 + kRecords, -1);
        auto img = Exiv2::ImageFactory::open(path.toStdString());
        Exiv2::ExifData exif;
        auto v = Exiv2::Value::create(Exiv2::undefined);
        v->read(reinterpret_cast<const Exiv2::byte*>(spoilt.constData()), spoilt.size(), Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), v.get());
        img->setExifData(exif);
        img->writeMetadata();
    }
    double res = 5;
    ObExiv2Manager::eLoadStatus status;
    EXPECT_TRUE(exiv->load(path, res, &status).isEmpty());
    EXPECT_EQ(status, ObExiv2Manager::LOAD_DAMAGED);
    EXPECT_EQ(res, 5);
}

// Burning changes the shapes as well as the pixels: afterwards neither is selected, not even the
// calibration line that is not drawn.
TEST_F(Block, BurnDeselectsAndSkipsTheCalibrationLine) {
    Shapes l;
    ObShape* line = add(l, ST_ARBLINE, {{10, 10}, {100, 10}});
    line->m_lineColor = Qt::red;
    line->m_width = 3;
    ObShape* calib = add(l, ST_CALIBRATION, {{10, 80}, {100, 80}});
    calib->m_lineColor = Qt::blue;
    calib->m_width = 3;
    QImage img(160, 140, QImage::Format_RGB32);
    img.fill(Qt::white);
    exiv->burn(raw(l), img);
    EXPECT_FALSE(line->m_bSelected);
    EXPECT_FALSE(calib->m_bSelected);
    EXPECT_EQ(img.pixelColor(50, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(50, 80), QColor(Qt::white));
}

TEST_F(Block, WatermarkSitsInsideTheBottomRightInset) {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QImage blank = img;
    exiv->burnWatermark(QString(), img);
    EXPECT_EQ(img, blank);
    exiv->burnWatermark("WWW", img);
    // The bounds start inside out, so the first painted pixel sets all four. If nothing was
    // painted, maxX stays -1 and the assertion after the loop stops the test.
    int minX = img.width(), maxX = -1, minY = img.height(), maxY = -1;
    bool green = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c == QColor(Qt::white)) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
            maxY = std::max(maxY, y);
            // Smoothed glyph edges are blends with white, so one pixel of the pure colour is
            // enough.
            green = green || c == QColor(0, 128, 0);
        }
    ASSERT_GE(maxX, 0);
    EXPECT_TRUE(green);
    // The inset is 20 pixels, which gives 300 - 20 = 280 across and 200 - 20 = 180 down. The lower
    // bounds leave room for the space a font keeps beside and below its letters, as W has no
    // descender.
    EXPECT_LE(maxX, 280);
    EXPECT_GE(maxX, 270);
    EXPECT_LE(maxY, 180);
    EXPECT_GE(maxY, 165);
    EXPECT_GT(minX, 150);
}

// Restored points obey the same geometry rules as drawn ones, so a block cannot produce a shape
// that breaks its own kind.
TEST_F(Block, RestoredPointsKeepTheirShapesRules) {
    Shapes l;
    add(l, ST_PARALLEL, {{0, 0}, {10, 0}, {2, 5}, {8, 5}});
    add(l, ST_HLINE, {{5, 100}, {90, 100}});
    QByteArray d = exiv->getMeasureData(raw(l), 0);
    // The file says the parallel's end is off its line and the horizontal line's end is lower.
    putI32(d, kRecords + 197 + 8 + 3 * 8 + 4, 9);
    // The parallel's record is 297 bytes long, so this is the second record's end y. A horizontal
    // line keeps the y of its start, and 130 comes back as 100.
    putI32(d, kRecords + 297 + 20, 130);
    Parsed out = parse(d);
    ASSERT_EQ(out.shapes.size(), 2u);
    EXPECT_EQ(out.shapes[0]->getPt(3), QPointF(8, 5));
    EXPECT_EQ(out.shapes[1]->getPt(1), QPointF(90, 100));
}
#pragma GCC diagnostic pop
