// The measurement block of an image file's maker note, after its marker, as Lumora reads it when it
// opens an image: any bytes. A block that breaks its own sizes gives no shape; nothing may crash or
// read past the bytes, and every shape made is a whole, finite one.
#include "fuzzcheck.h"

#include "measure/obexiv2manager.h"
#include "measure/obshape.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <memory>

// Qt's own keepers, named by library or function, never by a frame of ours: the offscreen platform does
// not free its screen (the QScreen, its platform screen and what they hold) when the application goes at
// exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Shapes take the application font: one offscreen application for the whole run.
    static int argc = 1;
    static char name[] = "fuzz_measure_block";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto made = std::make_unique<QGuiApplication>(argc, argv);
        // The font database fills its caches once, on the first measured text; done here, so that a
        // leak check of one input sees only what the input made.
        (void)QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("0.00 px"));
        return made;
    }();
    if (size > 1 << 20) return 0;

    Exiv2Info info;
    info.data = data;
    info.length = static_cast<int>(size);
    double resolution = -1;
    ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
    const QList<ObShape*> shapes =
        ObExiv2Manager::sharedInstance()->extractShapesFromExiv2Info(info, resolution, &status);
    FUZZ_CHECK(status == ObExiv2Manager::LOAD_OK || shapes.isEmpty());
    FUZZ_CHECK(status != ObExiv2Manager::LOAD_OK || (std::isfinite(resolution) && resolution >= 0));
    for (ObShape* s : shapes) {
        FUZZ_CHECK(s->m_width >= 0);
        FUZZ_CHECK(std::isfinite(s->getLength()));
        (void)s->getUpdateRegion(5);
        delete s;
    }
    return 0;
}
