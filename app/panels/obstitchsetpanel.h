#pragma once

#include <QWidget>

// unfinished (APP-PANELS): the stitching options page (precision and threshold steps); until then an
// empty page.
class ObStitchSetPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObStitchSetPanel(QWidget* parent);
};
