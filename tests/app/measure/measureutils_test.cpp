// The shared measurement words: kind names and colours, column titles and cell kinds, number
// and point texts, and the CSV export read back by an RFC 4180 reader.
#include "../support/csvreader.h"
#include "measure/obmeasureutils.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QBuffer>
#include <QLocale>
#include <QSet>
#include <QTextCodec>
#include <gtest/gtest.h>

namespace {

using testsupport::readCsv;

// Checks the lookup functions that turn shape kinds, units and numbers into text, then the CSV
// writer built on them. Expected words are fetched through tr() from the same loader the code
// uses, so the tests hold in whatever language is loaded. The CSV tests build shapes with item(),
// write them into memory with writeToString() and compare parsed cells, so quoting is judged by
// what a reader gets back.
QString tr(const char* key) {
    return g_ml->value(key);
}

// Every numeric quantity starts at -1, the mark for unmeasured, which the export writes as an
// empty cell. A test then sets just the values it wants to see.
tagShapeItem item(eShapeType type, const QString& name, bool visible = true) {
    tagShapeItem it;
    it.type = type;
    it.name = name;
    it.visible = visible;
    it.diameter = it.perimeter = it.area = it.angle = it.distance = it.fWidth = -1;
    return it;
}

// Writes in pixels and decodes the bytes as UTF-8, so a writer using another encoding would fail
// on the non-ASCII names.
QString writeToString(const QList<tagShapeItem>& items) {
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeMeasureCsv(buf, items, UNIT_PX));
    return QString::fromUtf8(buf.data());
}

} // namespace

TEST(MeasureWords, KindNamesCodesAndColoursForEveryKind) {
    // A nullptr name stands for an expected empty string, which keeps it apart from a key that is
    // looked up.
    struct Row {
        int kind;
        const char* name;
        const char* full;
        const char* code;
        const char* color; // "" invalid
    };
    const Row rows[] = {
        {0, "ids_rect", "ids_rect", "R", "blue"},
        {3, "ids_line", "ids_hline", "L", "pink"},
        {4, "ids_line", "ids_vline", "L", "deeppink"},
        {8, "ids_angle", "ids_angle3p", "A", "yellow"},
        {9, "ids_angle", "ids_angle4p", "A", "gold"},
        {13, "ids_vertical", "ids_vertical4p", "V", "lightblue"},
        {20, "ids_twocircles", "ids_twocircle2p", "Tc", "mediumblue"},
        {22, "ids_text", "ids_text", "T", "red"},
        {23, "ids_scalebar", "ids_scalebar", "S", "red"},
        {24, nullptr, "ids_calibrate", "", "red"},
        {25, "ids_line", nullptr, "L", ""},
        {26, "ids_line", nullptr, "L", ""},
        {27, nullptr, nullptr, "", ""},
        {-1, nullptr, nullptr, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        // Values such as 27 and -1 are no shape kinds; they must give empty texts and an invalid
        // colour.
        const auto t = static_cast<eShapeType>(r.kind);
        EXPECT_EQ(typeToString(t), r.name ? tr(r.name) : QString());
        EXPECT_EQ(typeToStringFull(t), r.full ? tr(r.full) : QString());
        EXPECT_EQ(typeToShortString(t), QString(r.code));
        EXPECT_EQ(getDefColor(t), *r.color ? QColor(r.color) : QColor());
    }
    // Every drawable kind has a name, a code and a colour.
    for (int k = 0; k <= 23; ++k) {
        const auto t = static_cast<eShapeType>(k);
        EXPECT_FALSE(typeToString(t).isEmpty()) << k;
        EXPECT_FALSE(typeToStringFull(t).isEmpty()) << k;
        EXPECT_FALSE(typeToShortString(t).isEmpty()) << k;
        EXPECT_TRUE(getDefColor(t).isValid()) << k;
    }
}

TEST(MeasureWords, ColumnListsLineUpAndEveryColumnHasItsOwnKey) {
    // The same function gives the titles shown to the user with true and the fixed keys used for
    // storage with false; both lists must agree position by position.
    const QStringList shown = getInfoList(true), keys = getInfoList(false);
    ASSERT_EQ(shown.size(), 20);
    ASSERT_EQ(keys.size(), shown.size()); // each table column persists under a key of its own
    // A set drops duplicates, so equal sizes prove that no two columns share a key.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(keys.indexOf("Perimeter"), shown.indexOf(tr("ids_perimeter")));
    // Columns 4 to 15 are the measured ones and must match the separate measure list in the same
    // order, in both forms.
    EXPECT_EQ(keys.mid(4, 12), getMeasureList(false));
    EXPECT_EQ(shown.mid(4, 12), getMeasureList(true));
    EXPECT_EQ(keys.first(), "Visible");
    EXPECT_EQ(keys.last(), "LabelColor");
    EXPECT_EQ(getExportHeader(false).mid(0, 3), (QStringList{"Type", "Name", "Label"}));
    ASSERT_EQ(csvHeader(UNIT_PX).size(), 13);
    EXPECT_EQ(csvHeader(UNIT_PX)[2], tr("ids_text"));
    // Each measured column names its unit; type, name and text have none.
    const QString um = tr("ids_abbrum");
    const QStringList h = csvHeader(UNIT_UM);
    EXPECT_EQ(h.mid(0, 3), (QStringList{tr("ids_type"), tr("ids_name"), tr("ids_text")}));
    // The unit follows the quantity: area gets the squared unit and the angle gets degrees
    // whatever length unit is chosen.
    const QStringList expected = {
        tr("ids_sheet2") + " (" + um + ")",    tr("ids_sheet7") + " (" + um + ")",
        tr("ids_sheet8") + " (" + um + ")",    tr("ids_sheet3") + " (" + um + ")",
        tr("ids_perimeter") + " (" + um + ")", tr("ids_sheet4") + " (" + um + QString::fromUtf8("²)"),
        tr("ids_sheet5") + " (" + um + ")",    tr("ids_angle") + QString::fromUtf8(" (°)"),
        tr("ids_sheet9") + " (" + um + ")",    tr("ids_width") + " (" + um + ")"};
    EXPECT_EQ(h.mid(3), expected);
    EXPECT_EQ(csvHeader(UNIT_PX)[6], tr("ids_sheet3") + " (px)");
    // Index 8 is the area, the sixth entry after the three columns without a unit.
    EXPECT_EQ(csvHeader(UNIT_NM)[8], tr("ids_sheet4") + QString::fromUtf8(" (nm²)"));
}

TEST(MeasureWords, CellKindOfEachTitle) {
    const std::pair<const char*, eItemType> rows[] = {
        {"ids_layer0", IT_VISIBLE},     {"ids_lock", IT_LOCK},        {"ids_label", IT_LABEL},
        {"ids_linewidth", IT_PENWIDTH}, {"ids_linecolor", IT_COLOR},  {"ids_llcolor", IT_COLOR},
        {"ids_linestyle", IT_PENSTYLE}, {"ids_text", IT_TEXTEDIT},    {"ids_type", IT_LINEEDIT},
        {"ids_name", IT_LINEEDIT},      {"ids_sheet5", IT_LINEEDIT},  {"ids_sheet2", IT_POINT},
        {"ids_sheet8", IT_POINT},       {"ids_perimeter", IT_NUMBER}, {"ids_sheet3", IT_NUMBER},
    };
    // Cell kinds are looked up by the displayed title, so the key has to go through tr() first.
    for (const auto& r : rows) EXPECT_EQ(itemType(tr(r.first)), r.second) << r.first;
    // An unknown title falls back to a number cell.
    EXPECT_EQ(itemType("no such title"), IT_NUMBER);
}

TEST(MeasureWords, NumbersAndPointsInTheCLocaleWhateverTheUserLocale) {
    // A default-constructed QLocale copies the current default, which is put back at the end. The
    // checks in between are EXPECTs, which do not return early, so the restore is reached.
    const QLocale saved;
    for (QLocale::Language lang : {QLocale::C, QLocale::German}) {
        // German writes a decimal comma and groups thousands with dots; either one showing up in a
        // text would mean the user locale leaked in.
        QLocale::setDefault(QLocale(lang, QLocale::Germany));
        SCOPED_TRACE(lang);
        EXPECT_EQ(double2String(0), "0.00");
        // -1 means unmeasured and gives an empty text, while 0 is a real value and gives 0.00.
        EXPECT_EQ(double2String(-1), "");
        EXPECT_EQ(double2String(12.346), "12.35");
        EXPECT_EQ(double2String(1234567.5), "1234567.50");
        // A point at exactly (0,0) counts as unset here; one zero coordinate is not enough, as the
        // next line shows.
        EXPECT_EQ(point2String(QPointF(0, 0)), "");
        EXPECT_EQ(point2String(QPointF(0, 2.5)), "\"(0.00,2.50)\"");
        // -1.005 has no exact binary form and is stored slightly nearer to zero, so it rounds to
        // -1.00. The quotes keep the comma between the coordinates from splitting the CSV cell.
        EXPECT_EQ(point2String(QPointF(-1.005, 3000)), "\"(-1.00,3000.00)\"");
    }
    QLocale::setDefault(saved);
}

TEST(MeasureCsv, EveryKindAndAwkwardNamesReadBackCellForCell) {
    QList<tagShapeItem> items;
    // Index and kind are the same number here, so items[5] is the shape of kind 5.
    for (int k = 0; k <= 23; ++k) items << item(static_cast<eShapeType>(k), QString("S%1").arg(k));
    items[0].name = "a,b";
    items[1].name = "say \"hi\"";
    items[2].name = QString::fromUtf8("Zelle µm – ü");
    items[22].text = "two\nlines, \"quoted\"";
    items[5].center = QPointF(1.5, 2);
    items[5].start = QPointF(0, 2.5);
    items[5].length = "12.35";
    items[13].length = "1,5"; // a length typed into the table is a free text
    // Zero is a measured area and must be written, unlike the -1 it replaces.
    items[7].area = 0;
    items[7].angle = 12.346;
    items[3].visible = false; // hidden: no row
    items[4].lock = true;     // locked: written

    const QList<QStringList> rows = readCsv(writeToString(items));
    // One header and 23 of the 24 shapes. Shapes 0 to 2 sit one row below their index; from 4 on
    // the hidden S3 cancels the header, so row and index agree.
    ASSERT_EQ(rows.size(), 1 + 23);
    EXPECT_EQ(rows[0], csvHeader(UNIT_PX));
    // Asserted for each row before cells are indexed, since a broken quote would split or merge
    // cells and the lookups below could run past the end.
    for (const QStringList& r : rows) ASSERT_EQ(r.size(), 13) << r.join('|').toStdString();
    EXPECT_EQ(rows[1].mid(0, 3), (QStringList{tr("ids_rect"), "a,b", ""}));
    EXPECT_EQ(rows[2][1], "say \"hi\"");
    EXPECT_EQ(rows[3][1], QString::fromUtf8("Zelle µm – ü"));
    EXPECT_EQ(rows[4][1], "S4"); // S3 was hidden
    // A line has a centre, a start and an end, each written even at the image origin; a point has
    // only its centre.
    EXPECT_EQ(rows[5].mid(3, 3), (QStringList{"(1.50,2.00)", "(0.00,2.50)", "(0.00,0.00)"}));
    EXPECT_EQ(rows[7].mid(3, 3), (QStringList{"(0.00,0.00)", "", ""}));
    // Column 9 is the length, column 8 the area, column 10 the angle and column 11 the distance,
    // which is still -1 and so stays empty.
    EXPECT_EQ(rows[5][9], "12.35");
    EXPECT_EQ(rows[7][8], "0.00");
    EXPECT_EQ(rows[7][10], "12.35");
    EXPECT_EQ(rows[7][11], "");
    EXPECT_EQ(rows[13][9], "1,5");
    // The line break inside the quoted text must not start a new record.
    EXPECT_EQ(rows[22][2], "two\nlines, \"quoted\"");

    // Plain cells are written as they stand.
    tagShapeItem plain = item(ST_POINT, "P1");
    plain.center = QPointF(3, 4);
    plain.angle = 0;
    // The unparsed line shows the quoting itself: only the point is quoted. Seven commas follow it
    // up to the angle in column 10, and the two after that leave distance and width empty.
    EXPECT_EQ(formatShapeItem(plain), tr("ids_point") + ",P1,,\"(3.00,4.00)\",,,,,,,0.00,,");
}

TEST(MeasureCsv, NoVisibleShapeGivesTheHeaderLineOnly) {
    // An empty list and a list of hidden shapes must give the same file, header and line end
    // included.
    EXPECT_EQ(writeToString({}), csvHeader(UNIT_PX).join(',') + "\n");
    EXPECT_EQ(writeToString({item(ST_RECT, "hidden", false)}), csvHeader(UNIT_PX).join(',') + "\n");
}
