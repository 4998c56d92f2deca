// What FFmpeg's own ffprobe reads in a video file: the tests' way of reading a recording as another
// program would.
#pragma once
#include "tests/app/support/waitms.h"

#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testsupport {

// "width,height,frames" of the file's first video stream; empty when ffprobe cannot be run.
inline QString probeStream(const QString& path) {
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) return QString();
    QProcess p;
    p.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                      QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                      QStringLiteral("-show_entries"), QStringLiteral("stream=width,height,nb_read_frames"),
                      QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    p.waitForFinished(testsupport::waitMs(60000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// "start_time,duration" of the file's container, in seconds, split at the comma.
inline QStringList probeTimes(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=start_time,duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
             path});
    p.waitForFinished(testsupport::waitMs(60000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(','));
}

// The presentation times, in seconds, of the packets of the file's first video stream, in file order,
// and which of them are key frames.
struct Packets {
    QList<double> times;
    QList<bool> key;
};
inline Packets probePackets(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,flags"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    p.waitForFinished(testsupport::waitMs(60000));
    Packets packets;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(QLatin1Char(','));
        if (fields.size() < 2) continue;
        packets.times << fields[0].toDouble();
        packets.key << fields[1].contains(QLatin1Char('K'));
    }
    return packets;
}

} // namespace testsupport
