#include "obxycontrolpanel.h"

ObXYControlPanel::ObXYControlPanel(QWidget* parent) : QWidget(parent) {}
