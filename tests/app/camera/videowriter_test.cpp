// libzenam's video writer: short clips read back by FFmpeg's own ffprobe.
#include "../support/ffprobe.h"

#include <zenam.h>

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Gives the frame again while the writer's queue is full: these clips want every frame in the file.
int32_t writeEvery(ZenamVideoHandle v, const void* data, int ms) {
    int32_t r = 0;
    while ((r = Zenam_WriteVideo(v, data, ms)) == ZENAM_S_DROPPED)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
}

struct ClipCase {
    const char* file;
    int width;
    int height;
    int frames;
};

TEST(VideoWriter, ClipsReadBackWithTheirSizeAndEveryFrame) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
        GTEST_SKIP() << "ffprobe missing (Debian package ffmpeg)";
    }
    QTemporaryDir dir;
    // An odd width has padded rows (and is encoded one pixel wider); MP4 keeps the last frame.
    const ClipCase cases[] = {{"a.mp4", 64, 48, 25}, {"b.mkv", 160, 120, 7}, {"c.mp4", 33, 24, 10}};
    for (const ClipCase& c : cases) {
        const QByteArray path = dir.filePath(QString::fromLatin1(c.file)).toUtf8();
        ZenamVideoHandle v = Zenam_OpenVideo(c.width, c.height, 25, 0, 100, path.constData(), "libx264");
        ASSERT_NE(v, nullptr) << c.file;
        const int stride = ((c.width * 24 + 31) / 32) * 4;
        std::vector<unsigned char> frame(static_cast<size_t>(stride) * c.height);
        for (int i = 0; i < c.frames; ++i) {
            for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<unsigned char>(k * 7 + i * 13);
            ASSERT_EQ(writeEvery(v, frame.data(), i * 40), 0);
        }
        Zenam_CloseVideo(v);
        const int evenWidth = (c.width + 1) & ~1;
        EXPECT_EQ(testsupport::probeStream(QString::fromUtf8(path)),
                  QStringLiteral("%1,%2,%3").arg(evenWidth).arg(c.height).arg(c.frames))
            << c.file;
    }
}

// The caller's clock may have started long before the recording (the camera's opening): the file
// still starts at 0 and lasts as long as its frames.
TEST(VideoWriter, ClipStartsAtItsFirstFrame) {
    QTemporaryDir dir;
    for (const char* file : {"late.mp4", "late.mkv"}) {
        const QByteArray path = dir.filePath(QString::fromLatin1(file)).toUtf8();
        ZenamVideoHandle v = Zenam_OpenVideo(64, 48, 25, 0, 100, path.constData(), "libx264");
        ASSERT_NE(v, nullptr);
        std::vector<unsigned char> frame(64 * 48 * 3, 90);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(writeEvery(v, frame.data(), 1647668 + i * 100), 0);
        Zenam_CloseVideo(v);
        const QStringList t = testsupport::probeTimes(QString::fromUtf8(path));
        ASSERT_EQ(t.size(), 2) << file << ": " << t.join(',').toStdString();
        EXPECT_DOUBLE_EQ(t[0].toDouble(), 0.0) << file;
        EXPECT_NEAR(t[1].toDouble(), 1.0, 0.001) << file; // ten frames 100 ms apart
    }
}

TEST(VideoWriter, RefusesWhatItCannotWrite) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("x.mp4")).toUtf8();
    EXPECT_EQ(Zenam_OpenVideo(0, 48, 25, 0, 100, path.constData(), "libx264"), nullptr);
    EXPECT_EQ(Zenam_OpenVideo(64, 48, 25, 0, 100, nullptr, "libx264"), nullptr);
    EXPECT_EQ(Zenam_OpenVideo(64, 48, 25, 0, 100, "/nonexistent/dir/x.mp4", "libx264"), nullptr);
    EXPECT_EQ(Zenam_WriteVideo(nullptr, path.constData(), 0), ZENAM_E_INVALIDARG);
    // Same time stamps twice still give increasing ones; fps 0 is taken as 1.
    ZenamVideoHandle v = Zenam_OpenVideo(64, 48, 0, 0, 50, path.constData(), "nosuchcodec");
    ASSERT_NE(v, nullptr); // an unknown encoder falls back to the container's own
    std::vector<unsigned char> frame(64 * 48 * 3, 128);
    EXPECT_EQ(writeEvery(v, frame.data(), 0), 0);
    EXPECT_EQ(writeEvery(v, frame.data(), 0), 0);
    EXPECT_EQ(Zenam_WriteVideo(v, nullptr, 5), ZENAM_E_POINTER);
    Zenam_CloseVideo(v);
    if (!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
        EXPECT_EQ(testsupport::probeStream(QString::fromUtf8(path)), QStringLiteral("64,48,2"));
    }
}

} // namespace
