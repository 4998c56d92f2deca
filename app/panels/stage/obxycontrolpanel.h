#pragma once

#include <QWidget>

// unfinished (APP-PANELS): the stage options page, which starts the stage driver when it is built;
// until then an empty page that starts nothing.
class ObXYControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObXYControlPanel(QWidget* parent);
};
