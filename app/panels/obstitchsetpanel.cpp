/*
 * Shows two groups of five radio buttons and translates between their checked ids and the two
 * steps of a StitchParam. The button groups hold the only copy of the choice, so reading the page
 * means asking them.
 */
#include "obstitchsetpanel.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Taking the labels as a reference to an array of exactly five makes a list of another length a
// compile error, in step with the loop below.
QButtonGroup* addStepBox(QWidget* page, QVBoxLayout* layout, const char* title, const char* detail,
                         const char* const (&steps)[5]) {
    auto* box = new QGroupBox(g_ml->value(title) + " (" + g_ml->value(detail) + ")", page);
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(page);
    group->setExclusive(true);
    for (int id = 0; id < 5; ++id) {
        auto* button = new QRadioButton(g_ml->value(steps[id]), box);
        // The id is the position in the list, so the order of the labels defines the steps: the
        // first is 0, the last is 4.
        group->addButton(button, id);
        boxLayout->addWidget(button);
    }
    layout->addWidget(box);
    return group;
}

} // namespace

// No button is checked here, so until a choice is made getStitchParam returns -1 for both steps.
ObStitchSetPanel::ObStitchSetPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    static const char* const kPrecision[5] = {"ids_lower", "ids_low", "ids_medium", "ids_high", "ids_higher"};
    static const char* const kThreshold[5] = {"ids_smaller", "ids_small", "ids_medium", "ids_large",
                                              "ids_larger"};
    m_precision = addStepBox(this, layout, "ids_precs", "ids_stitchpre", kPrecision);
    m_threshold = addStepBox(this, layout, "ids_threshold", "ids_stitchthr", kThreshold);
    layout->addStretch(1);
}

void ObStitchSetPanel::setStitchParam(StitchParam p) {
    // The stored steps are read unchecked: an id without a button leaves its group as it was.
    if (QAbstractButton* b = m_precision->button(p.precision)) b->click();
    if (QAbstractButton* b = m_threshold->button(p.threshold)) b->click();
}

StitchParam ObStitchSetPanel::getStitchParam() const {
    StitchParam p;
    p.precision = m_precision->checkedId();
    p.threshold = m_threshold->checkedId();
    return p;
}
