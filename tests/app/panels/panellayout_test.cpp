// Every panel of the exposure, capture, histogram, balance, colour and correction families laid out in
// the narrowest dock (320 pixels): each control inside the panel, none narrower than it needs, none
// overlapping another. With LUMORA_PANEL_SHOTS set to a folder, each panel's picture is saved there.
#include "panels/obawbpanel.h"
#include "panels/obbbpanel.h"
#include "panels/obblacklevelpanel.h"
#include "panels/obchromapanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obdfcpanel.h"
#include "panels/obffcpanel.h"
#include "panels/obfpncpanel.h"
#include "panels/obhistpanel.h"
#include "panels/obhistwidget.h"
#include "panels/obllexppanel.h"
#include "panels/obncapturepanel.h"
#include "panels/obnexppanel.h"
#include "panels/obrgbwbpanel.h"
#include "panels/obroiwbpanel.h"
#include "panels/obtriggerpanel.h"
#include "panels/obtwbpanel.h"
#include "tests/app/support/waitms.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Serves both as the width the host is fixed at and as the ceiling for each group box's minimum
// size hint, so the two checks cannot drift apart.
constexpr int kNarrowDock = 320;

// The abstract Qt bases catch their subclasses, so check boxes, radio buttons and double spin
// boxes need no entry. Containers such as group boxes are left out because they enclose their
// children and would count as overlapping them. A widget kind that matches none of these is passed
// over by the whole test.
bool isControl(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const ObHistWidget*>(w);
}

// Walks the parents of w up to but excluding top. A control nested in another control lies within
// its owner's rectangle, so comparing the two would report an overlap that is intended.
bool insideControl(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (isControl(p)) return true;
    return false;
}

// The factory hides the differing constructor arguments behind one signature. The name labels
// failures and also becomes the picture's file name, so it has to be unique.
struct PanelCase {
    const char* name;
    std::function<ObPanel*(QWidget*)> make;
};

// ObRGBWBPanel is listed twice, once for each value of its flag, so that both forms are measured.
const PanelCase kPanels[] = {
    {"ncapture", [](QWidget* h) { return new ObNCapturePanel(h); }},
    {"trigger", [](QWidget* h) { return new ObTriggerPanel(h); }},
    {"nexp", [](QWidget* h) { return new ObNExpPanel(h); }},
    {"llexp", [](QWidget* h) { return new ObLLExpPanel(h); }},
    {"hist", [](QWidget* h) { return new ObHistPanel(h); }},
    {"awb", [](QWidget* h) { return new ObAWBPanel(h); }},
    {"twb", [](QWidget* h) { return new ObTWBPanel(h); }},
    {"rgbwb", [](QWidget* h) { return new ObRGBWBPanel(h, false); }},
    {"rbwb", [](QWidget* h) { return new ObRGBWBPanel(h, true); }},
    {"roiwb", [](QWidget* h) { return new ObROIWBPanel(h); }},
    {"color", [](QWidget* h) { return new ObColorPanel(h); }},
    {"chroma", [](QWidget* h) { return new ObChromaPanel(h, true); }},
    {"bb", [](QWidget* h) { return new ObBBPanel(h); }},
    {"blacklevel", [](QWidget* h) { return new ObBlackLevelPanel(h); }},
    {"dfc", [](QWidget* h) { return new ObDfcPanel(h); }},
    {"ffc", [](QWidget* h) { return new ObFfcPanel(h); }},
    {"fpnc", [](QWidget* h) { return new ObFpncPanel(h); }},
};

TEST(PanelLayout, ControlsFitTheNarrowDockWithoutOverlap) {
    const QString shots = qEnvironmentVariable("LUMORA_PANEL_SHOTS");
    for (const PanelCase& c : kPanels) {
        SCOPED_TRACE(c.name);
        // A new host for each case: the panel is its child and is deleted with it at the end of
        // the pass.
        QWidget host;
        host.setFixedWidth(kNarrowDock);
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        ObPanel* panel = c.make(&host);
        lay->addWidget(panel);
        // The stretch takes the spare height, so the panel is not pulled taller than its content
        // asks for.
        lay->addStretch();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, testsupport::waitMs(30000)));
        // Resizing posts layout events; they are handled here, before any geometry is read.
        host.adjustSize();
        QApplication::processEvents();
        EXPECT_LE(panel->groupBox()->minimumSizeHint().width(), kNarrowDock);

        QVector<QWidget*> controls;
        // isVisibleTo asks whether a widget would show along with the panel, which leaves out
        // those hidden in its current form.
        for (QWidget* w : panel->groupBox()->findChildren<QWidget*>()) {
            if (w->isVisibleTo(panel) && isControl(w) && !insideControl(w, panel)) controls << w;
        }
        // With an empty list the loops below would pass without checking anything.
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget* w : controls) {
            const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0) << w->metaObject()->className();
            // QRect::right() is left + width - 1, so in a panel 320 wide a control that fills it
            // ends at 319, the largest value accepted.
            EXPECT_LE(r.right(), panel->width() - 1) << w->metaObject()->className();
            const auto* label = qobject_cast<QLabel*>(w);
            // A word-wrapping label may be narrower than its hint, since it can use more lines
            // instead.
            if (!(label && label->wordWrap())) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width())
                    << w->metaObject()->className() << " " << w->property("text").toString().toStdString();
            }
        }
        // Starting j at i + 1 compares each pair once and no control with itself. Neighbours that
        // only touch, such as columns 0 to 99 and 100 to 199, do not intersect.
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                const QRect a(controls[i]->mapTo(panel, QPoint(0, 0)), controls[i]->size());
                const QRect b(controls[j]->mapTo(panel, QPoint(0, 0)), controls[j]->size());
                EXPECT_FALSE(a.intersects(b)) << controls[i]->metaObject()->className() << " "
                                              << controls[i]->property("text").toString().toStdString()
                                              << " / " << controls[j]->metaObject()->className() << " "
                                              << controls[j]->property("text").toString().toStdString();
            }
        }
        // The EXPECT checks above do not end the test, so a panel that fails them still gets its
        // picture.
        if (!shots.isEmpty()) host.grab().save(QDir(shots).filePath(QString::fromLatin1(c.name) + ".png"));
    }
}

} // namespace
