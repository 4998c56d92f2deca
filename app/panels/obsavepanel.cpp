#include "obsavepanel.h"

ObSavePanel::ObSavePanel(bool video, QWidget* parent) : QWidget(parent), m_bVideo(video) {}
