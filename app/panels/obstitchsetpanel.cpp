#include "obstitchsetpanel.h"

ObStitchSetPanel::ObStitchSetPanel(QWidget* parent) : QWidget(parent) {}
