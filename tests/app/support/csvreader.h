// Reading a CSV export as another program would: a plain RFC 4180 reader.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testsupport {

// Fields split on ",", rows on "\n"; quoted fields may hold ",", "\n" and doubled quotes. A quote left
// open or a last line without its line end fails the calling test.
inline QList<QStringList> readCsv(const QString& data) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < data.size(); ++i) {
        const QChar c = data[i];
        if (quoted) {
            if (c == '"' && i + 1 < data.size() && data[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\n') {
            rows << (row << field);
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    EXPECT_FALSE(quoted);
    EXPECT_TRUE(row.isEmpty() && field.isEmpty()) << "last line has no line end";
    return rows;
}

} // namespace testsupport
