#pragma once

// What the shapes and their manager need of the main window: the resolution and unit that apply to
// the current tab, the current view's scale and visible part, the default shape properties, and the
// two dialogs of editing (the property dialog and the text editor). The defaults here answer as a
// window without a view, calibration or stored properties; the main window installs its own answers
// with setInstance() while it lives.

#include "measure/measuretypes.h"

#include <QPointF>
#include <QString>

class QWidget;

class ObMeasureHost {
public:
    ObMeasureHost();
    virtual ~ObMeasureHost();
    ObMeasureHost(const ObMeasureHost&) = delete;
    ObMeasureHost& operator=(const ObMeasureHost&) = delete;

    // The installed host, or a process-wide default one. GUI thread only.
    static ObMeasureHost& instance();
    // Installs a host (null restores the default); the caller keeps ownership.
    static void setInstance(ObMeasureHost* host);

    // Pixels per metre of the current tab (0: not calibrated).
    virtual double getResolution();
    // The unit chosen for measurements; pixels when there is no resolution.
    virtual eUnit getUnit();
    // Whether the main window has a current view, and that view's display scale (1.0 at 100 %).
    virtual bool hasView();
    virtual double viewScale();
    // Centre and width, in image pixels, of the visible part of the current view's image.
    virtual QPointF center2Image();
    virtual double width2Image();
    // The default properties of a shape type 0..24; false when there is no record for it.
    virtual bool shapeProperty(int type, tagShapeProperty* out);
    // The window the dialogs are shown over.
    virtual QWidget* dialogParent();
    // Shows an ObMessageBox and returns the bit of the button pressed.
    virtual unsigned runMessageBox(QWidget* parent, const QString& text, unsigned buttons,
                                   unsigned defaultButton);
    // Runs the property dialog on item; 1 when accepted (item then holds the edited row).
    virtual int runInfoDialog(tagShapeItem& item);
    // Runs the text editor on text; 1 when accepted (text then holds the edited text).
    virtual int runTextEditDialog(QString& text);
};
