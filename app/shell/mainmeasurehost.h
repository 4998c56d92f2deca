#pragma once

// The measuring shapes' host while the main window lives: resolution and unit of the current tab, the
// current view's scale and visible part, and the default shape properties of the settings.

#include "measure/obmeasurehost.h"

class MainWindow;

class MainMeasureHost : public ObMeasureHost {
public:
    explicit MainMeasureHost(MainWindow& window);

    double getResolution() override;
    eUnit getUnit() override;
    bool hasView() override;
    double viewScale() override;
    QPointF center2Image() override;
    double width2Image() override;
    bool shapeProperty(int type, tagShapeProperty* out) override;
    QWidget* dialogParent() override;
    unsigned runMessageBox(QWidget* parent, const QString& text, unsigned buttons,
                           unsigned defaultButton) override;

private:
    MainWindow& m_window;
};
