/*
 * Builds the tool bar from the table in tools() and turns clicks and box changes into signals.
 * Each table row becomes one checkable ObAction in an exclusive group, and a click on it passes
 * through onActionClicked(), which emits the type the action carries. The remaining commands are
 * plain actions whose triggers are forwarded, except the layer button, which first flips
 * m_bWithLayer. The setters let the owner bring the bar in line with outside state; those for the
 * two boxes also emit the change signals when the index changes.
 */
#include "obmeasurebar.h"

#include "measure/obaction.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QActionGroup>
#include <QComboBox>

namespace {

QIcon measureIcon(const char* name) {
    return QIcon(QStringLiteral(":/images/measure/%1").arg(QLatin1String(name)));
}

// One choice within a tool: the type it stands for and the icon shown for it.
struct Variant {
    eActType type;
    const char* icon;
};

// One row of the tool table. tip is a text key looked up through g_ml, type is what the action
// starts with, and an empty variants list gives an action without a choice.
struct Tool {
    const char* icon;
    const char* tip;
    eActType type;
    QList<Variant> variants;
};

// The tools in group (and display) order.
const QList<Tool>& tools() {
    // The select tool must stay first: the constructor gives the first entry its own section, and
    // setSelectMode() checks whichever action is first.
    static const QList<Tool> list = {
        {"select.svg", "ids_toolbarselect", ACT_SELECT, {}},
        {"point.svg", "ids_point", ACT_POINT, {}},
        {"arrow.svg", "ids_arrow", ACT_ARROW, {}},
        {"angle.svg", "ids_angle", ACT_ANGLE, {{ACT_ANGLE, "angle1.svg"}, {ACT_4PTANGLE, "angle2.svg"}}},
        {"arbline.svg",
         "ids_line",
         ACT_ARBLINE,
         {{ACT_ARBLINE, "arbline.svg"}, {ACT_HLINE, "hline.svg"}, {ACT_VLINE, "vline.svg"}}},
        {"parallel.svg",
         "ids_parallel",
         ACT_PARALLEL,
         {{ACT_PARALLEL, "parallel.svg"}, {ACT_TWOPARALLELS, "twoParallel.svg"}}},
        {"vtline.svg",
         "ids_vertical",
         ACT_VERTICAL,
         {{ACT_VERTICAL, "vtline2.svg"}, {ACT_4PTVERTICAL, "vtline1.svg"}}},
        {"arc.svg", "ids_arc", ACT_ARC, {}},
        {"curve.svg", "ids_curve", ACT_CURVE, {}},
        {"rectangle.svg", "ids_rect", ACT_RECT, {}},
        {"ellipse.svg", "ids_ellipse", ACT_ELLIPSE, {}},
        {"circle.svg",
         "ids_circle",
         ACT_CIRCLE,
         {{ACT_CIRCLE, "circle1.svg"}, {ACT_2PTCIRCLE, "circle2.svg"}, {ACT_3PTCIRCLE, "circle3.svg"}}},
        {"twoCircles.svg",
         "ids_twocircles",
         ACT_TWOCIRCLES,
         {{ACT_TWOCIRCLES, "twoCircles1.svg"}, {ACT_3PTTWOCIRCLES, "twoCircles2.svg"}}},
        {"annulus.svg", "ids_annulus", ACT_ANNULUS, {}},
        {"polygon.svg", "ids_polygon", ACT_POLYGON, {}},
        {"text.svg", "ids_text", ACT_TEXT, {}},
    };
    return list;
}

} // namespace

ObMeasureBar::ObMeasureBar(QWidget* parent) : QToolBar(parent) {
    setObjectName("measureToolBar");
    setStyleSheet(";");
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);

    m_group = new QActionGroup(this);
    // Exclusive, so checking one tool unchecks the previous one.
    m_group->setExclusive(true);
    for (const Tool& t : tools()) {
        ObAction* action;
        if (t.variants.isEmpty()) {
            action = new ObAction(t.type, this);
        } else {
            // Types and icons are parallel lists: entry k of one belongs to entry k of the other.
            QList<eActType> types;
            QList<QIcon> icons;
            for (const Variant& v : t.variants) {
                types << v.type;
                icons << measureIcon(v.icon);
            }
            action = new ObAction(t.type, types, icons, this);
        }
        action->setIcon(measureIcon(t.icon));
        action->setToolTip(g_ml->value(t.tip));
        action->setCheckable(true);
        m_group->addAction(action);
        m_tools << action;
    }

    auto plain = [this](const char* icon, const QString& text, bool enabled) {
        auto* a = new QAction(measureIcon(icon), text, this);
        a->setToolTip(text);
        a->setEnabled(enabled);
        return a;
    };
    m_scaleBarAct = plain("scalebar.svg", g_ml->value("ids_scalebar"), true);
    m_calibrationAct = plain("calibration.svg", g_ml->value("ids_calibrate"), true);
    m_layerAct = plain("layernorm.svg", QStringLiteral("Layer Mode"), true);
    // Delete and export start disabled and wait for setEnable(true).
    m_deleteAct = plain("delete.svg", g_ml->value("IDD_LAYER_DELETE.tl"), false);
    m_exportAct = plain("export.svg", g_ml->value("ids_exportcsv"), false);

    m_unitBox = new QComboBox(this);
    m_unitBox->setObjectName("unitBox");
    m_unitBox->setToolTip(g_ml->value("ids_unit"));
    // The position of an entry is its meaning to the outside, since curUnitChanged() and
    // setUnitIndex() carry only the index: pixel is 0, nm is 1, and in is 6. Inserting or
    // reordering entries shifts those numbers.
    m_unitBox->addItem(g_ml->value("ids_pixel"));
    m_unitBox->addItem(g_ml->value("ids_nm") + "(nm)");
    m_unitBox->addItem(g_ml->value("ids_um") + "(" + g_ml->value("ids_abbrum") + ")");
    m_unitBox->addItem(g_ml->value("ids_mm") + "(mm)");
    m_unitBox->addItem(g_ml->value("ids_cm") + "(cm)");
    m_unitBox->addItem(g_ml->value("ids_m") + "(m)");
    m_unitBox->addItem(g_ml->value("ids_in") + "(in)");
    m_magnifyBox = new QComboBox(this);
    m_magnifyBox->setObjectName("magnifyBox");
    m_magnifyBox->setToolTip(g_ml->value("ids_beilv"));
    m_magnifyBox->setFixedWidth(90);
    m_magnifyBox->addItem("NA");

    addWidget(m_unitBox);
    addWidget(m_magnifyBox);
    addSeparator();
    addAction(m_tools.first());
    addSeparator();
    for (int i = 1; i < m_tools.size(); ++i) addAction(m_tools[i]);
    addAction(m_scaleBarAct);
    addSeparator();
    addAction(m_calibrationAct);
    addSeparator();
    addAction(m_layerAct);
    addAction(m_exportAct);
    addAction(m_deleteAct);
    addSeparator();

    // Connected after the boxes are filled, because adding the first item to an empty box changes
    // its index from -1 to 0 and would already be reported.
    connect(m_unitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObMeasureBar::curUnitChanged);
    connect(m_magnifyBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObMeasureBar::curMagnifyChanged);
    // The group's triggered signal follows an activation, not setChecked(), which is why
    // setSelectMode() stays silent.
    connect(m_group, &QActionGroup::triggered, this, &ObMeasureBar::onActionClicked);
    connect(m_scaleBarAct, &QAction::triggered, this, &ObMeasureBar::scaleBarClicked);
    connect(m_calibrationAct, &QAction::triggered, this, &ObMeasureBar::calibrationClicked);
    connect(m_layerAct, &QAction::triggered, this, &ObMeasureBar::onLayerClicked);
    connect(m_deleteAct, &QAction::triggered, this, &ObMeasureBar::deleteAllClicked);
    connect(m_exportAct, &QAction::triggered, this, &ObMeasureBar::exportClicked);

    // Disables the bar as a whole. enableBtn() and setEnable() switch single entries and don't
    // lift this.
    setEnabled(false);
}

// Looks at each tool's own type first, then at its variants. A match on a variant returns the tool
// that holds it, since only that one sits on the bar.
ObAction* ObMeasureBar::toolAction(eActType type) const {
    for (ObAction* a : m_tools) {
        if (a->type() == type) return a;
        if (QActionGroup* g = a->variants()) {
            for (QAction* v : g->actions())
                if (auto* o = qobject_cast<ObAction*>(v); o && o->type() == type) return a;
        }
    }
    return nullptr;
}

void ObMeasureBar::onActionClicked(QAction* action) {
    if (auto* a = qobject_cast<ObAction*>(action)) emit clicked(a->type());
}

// Icon and tip show the mode now in force, not the one a click would switch to.
void ObMeasureBar::showLayerMode() {
    m_layerAct->setIcon(measureIcon(m_bWithLayer ? "layernorm.svg" : "layerburn.svg"));
    m_layerAct->setToolTip(m_bWithLayer ? QStringLiteral("Layer Mode") : QStringLiteral("Burn Mode"));
}

void ObMeasureBar::onLayerClicked() {
    m_bWithLayer = !m_bWithLayer;
    showLayerMode();
    emit saveWithLayer(m_bWithLayer);
}

// Unlike onLayerClicked(), this emits nothing, so applying a stored choice isn't reported back as
// a user's change.
void ObMeasureBar::setWithLayer(const bool& withLayer) {
    m_bWithLayer = withLayer;
    showLayerMode();
}

// Layer, export and delete are left as they are; the last two follow setEnable().
void ObMeasureBar::enableBtn(bool enable) {
    for (ObAction* a : m_tools) a->setEnabled(enable);
    m_scaleBarAct->setEnabled(enable);
    m_calibrationAct->setEnabled(enable);
    m_magnifyBox->setEnabled(enable);
    m_unitBox->setEnabled(enable);
}

void ObMeasureBar::setEnable(bool enable) {
    // Layer or burn is chosen before the first shape is drawn: it stays with the tool bar.
    m_exportAct->setEnabled(enable);
    m_deleteAct->setEnabled(enable);
}

void ObMeasureBar::setSelectMode() {
    m_tools.first()->setChecked(true);
}

void ObMeasureBar::setUnitIndex(const int& index) {
    // Out-of-range indexes are clamped: with seven units, 9 selects 6 and -3 selects 0.
    m_unitBox->setCurrentIndex(qBound(0, index, m_unitBox->count() - 1));
}

void ObMeasureBar::setMagnifyIndex(const int& index) {
    m_magnifyBox->setCurrentIndex(qBound(0, index, m_magnifyBox->count() - 1));
}

void ObMeasureBar::addCalibrations(const QList<Calibration>& calibrations) {
    // Read before clear(), which drops the index to -1. The choice is kept by position, not by
    // name, so a reordered list can put another calibration at the same place.
    const int remembered = std::max(0, m_magnifyBox->currentIndex());
    m_magnifyBox->clear();
    m_magnifyBox->addItem("NA");
    for (const Calibration& c : calibrations) {
        m_magnifyBox->addItem(c.name);
        // Runs after each item, so the index climbs until it reaches the remembered one or the
        // end. With 3 remembered and two calibrations it goes to 1, then 2. The signal stays
        // connected, so curMagnifyChanged() reports the steps in between as well, including the -1
        // from clear().
        m_magnifyBox->setCurrentIndex(std::min(remembered, m_magnifyBox->count() - 1));
    }
}
