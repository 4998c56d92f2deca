#include "obexiv2manager.h"

#include "obshape.h"

#include <QImage>
#include <QPainter>

ObExiv2Manager* ObExiv2Manager::sharedInstance() {
    static ObExiv2Manager instance;
    return &instance;
}

void ObExiv2Manager::burnWatermark(const QString& text, QImage& image) {
    if (text.isEmpty() || image.isNull()) return;
    QPainter painter(&image);
    painter.setPen(Qt::green);
    const QRect box = image.rect().adjusted(20, 20, -20, -20);
    painter.drawText(box, Qt::AlignRight | Qt::AlignBottom, text);
}

void ObExiv2Manager::burn(const QList<ObShape*>& shapes, QImage& image) {
    if (shapes.isEmpty() || image.isNull()) return;
    const QPointF saved = ObShape::m_offset;
    ObShape::m_offset = QPointF(0, 0);
    QPainter painter(&image);
    for (ObShape* s : shapes) s->paintShape(painter);
    ObShape::m_offset = saved;
}

bool ObExiv2Manager::save(const QString&, const double&, const QList<ObShape*>& shapes) {
    // Nothing to store succeeds; a record with shapes cannot be written before the metadata block exists.
    return shapes.isEmpty();
}
