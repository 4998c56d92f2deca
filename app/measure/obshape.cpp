#include "obshape.h"

double ObShape::m_fW = 0.0;
double ObShape::m_fH = 0.0;
QPointF ObShape::m_offset;

ObShape::~ObShape() = default;

void ObShape::paintShape(QPainter&) {}
