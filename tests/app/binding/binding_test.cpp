#include "tests/app/support/waitms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file the build made, from its path relative to this program's folder.
QString built(const char* relative) {
    static const QString bin = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return QDir::cleanPath(bin + QLatin1Char('/') + QString::fromUtf8(relative));
}

// Copies the probe and the given libraries into a fresh folder, runs the probe there and returns
// its "key=value" lines.
QMap<QString, QString> runProbe(const char* mode, std::initializer_list<const char*> libraries) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString probe = dir.filePath("probe");
    EXPECT_TRUE(QFile::copy(built(PROBE), probe)) << qPrintable(built(PROBE));
    QFile::setPermissions(probe, QFile::permissions(built(PROBE)));
    for (const char* lib : libraries)
        EXPECT_TRUE(QFile::copy(built(lib), dir.filePath(QFileInfo(lib).fileName())))
            << qPrintable(built(lib));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config")); // never the user's own settings
    env.remove("LD_LIBRARY_PATH");
    p.setProcessEnvironment(env);
    p.start(probe, {mode});
    EXPECT_TRUE(p.waitForFinished(testsupport::waitMs(60000)));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
    QMap<QString, QString> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

struct BindCase {
    const char* name;
    std::initializer_list<const char*> libraries;
    const char* result;
    const char* xy;      // null: not examined
    const char* missing; // null: not examined
};

TEST(Binding, LoadsByNameFromTheProgramsFolder) {
    const BindCase cases[] = {
        {"all three", {CAM_STD, NAM_STD, XY_STD}, "1", "1", ""},
        {"stage library absent", {CAM_STD, NAM_STD}, "1", "0", ""},
        {"network SDK absent", {CAM_STD, XY_STD}, "0", nullptr, nullptr},
        {"camera SDK absent", {NAM_STD, XY_STD}, "0", nullptr, nullptr},
        {"camera SDK without DllPrefix", {CAM_NOPREFIX, NAM_STD}, "0", nullptr, nullptr},
        {"network SDK without DllPrefix", {CAM_STD, NAM_NOPREFIX}, "0", nullptr, nullptr},
        // A 150-character prefix is bound like any other: names are not composed in a fixed buffer.
        {"over-long camera prefix", {CAM_LONG, NAM_STD}, "1", "0", ""},
        {"missing exports", {CAM_MISSING, NAM_STD, XY_STD}, "1", "1", "DllEnumCamera,Zecam_get_Gamma"},
        // Our own network and stage libraries export every name the table lists.
        {"our libzenam and libaxlink", {CAM_STD, REAL_ZENAM, REAL_AXLINK}, "1", "1", ""},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = runProbe("bind", c.libraries);
        EXPECT_EQ(out.value("result"), QString(c.result));
        if (c.xy) {
            EXPECT_EQ(out.value("xy"), QString(c.xy));
        }
        if (c.missing) {
            EXPECT_EQ(out.value("missing"), QString(c.missing));
        }
        if (QByteArray(c.result) == "1") {
            EXPECT_EQ(out.value("nulls"), "0"); // no entry is ever left null
            EXPECT_EQ(out.value("global"), "1");
        }
    }
}

TEST(Binding, MissingExportAnswersNotImplementedInsteadOfCrashing) {
    const auto present = runProbe("bind", {CAM_STD, NAM_STD});
    EXPECT_EQ(present.value("gamma"), "00000000");
    const auto missing = runProbe("bind", {CAM_MISSING, NAM_STD});
    EXPECT_EQ(missing.value("gamma"), "80004001");
    EXPECT_EQ(missing.value("enum"), "0");
}

TEST(Startup, EndsWithMinusOneAndNoWindowWhenASdkIsMissing) {
    for (auto libraries : {std::initializer_list<const char*>{CAM_STD, XY_STD},
                           std::initializer_list<const char*>{NAM_STD, XY_STD},
                           std::initializer_list<const char*>{CAM_NOPREFIX, NAM_STD}}) {
        const auto out = runProbe("start", libraries);
        EXPECT_EQ(out.value("exit"), "-1");
        EXPECT_EQ(out.value("window"), "0");
        EXPECT_EQ(out.value("globals_after"), "0"); // neither translation table nor main window was made
    }
}

TEST(Startup, ShowsTheWindowWithOrWithoutTheStageLibrary) {
    for (auto libraries : {std::initializer_list<const char*>{CAM_STD, NAM_STD, XY_STD},
                           std::initializer_list<const char*>{CAM_STD, NAM_STD}}) {
        const auto out = runProbe("start", libraries);
        EXPECT_EQ(out.value("exit"), "7"); // the event loop's exit code
        EXPECT_EQ(out.value("window"), "1");
        EXPECT_EQ(out.value("tables"), "1");
        EXPECT_EQ(out.value("counts"), "21,13");
    }
}

} // namespace
