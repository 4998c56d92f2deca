// Where the application tests find what lies outside their program: the project's sources (the
// translation files, the application's code, test fixtures) in the folder that ctest names in
// ZECAM_SOURCE_DIR, and the built libraries beside the test program, where Lumora finds them beside
// itself. Neither is compiled in: the same objects serve a clone at any path.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace testsupport {

// The path of relative inside the project's source folder; empty when ZECAM_SOURCE_DIR is not set (the
// program was not started by ctest).
inline QString sourcePath(const QString& relative) {
    const QByteArray root = qgetenv("ZECAM_SOURCE_DIR");
    return root.isEmpty() ? QString() : QString::fromLocal8Bit(root) + QLatin1Char('/') + relative;
}

// The application's sources (the project's app folder).
inline QString appSourceDir() {
    return sourcePath(QStringLiteral("app"));
}

// The folder of the built libraries, which is the test program's own; needs the QApplication.
inline QString binDir() {
    return QCoreApplication::applicationDirPath();
}

} // namespace testsupport
