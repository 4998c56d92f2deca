#pragma once

#include "shell/core/mwtypes.h"

#include <QWidget>

class QButtonGroup;

// The stitching options page: a precision step and a threshold step, 0 to 4 each, chosen with two
// exclusive groups of radio buttons whose ids are the steps.
class ObStitchSetPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObStitchSetPanel(QWidget* parent);

    // Checks the buttons of the two steps; a step outside 0..4 leaves its group as it was.
    void setStitchParam(StitchParam p);
    // The checked steps; -1 for a group without a checked button.
    StitchParam getStitchParam() const;

    QButtonGroup* precisionGroup() const { return m_precision; }
    QButtonGroup* thresholdGroup() const { return m_threshold; }

private:
    QButtonGroup* m_precision;
    QButtonGroup* m_threshold;
};
