#include "obproview.h"

#include "shell/views/obviewhost.h"

ObProView::ObProView(QWidget* parent) : ObView(parent) {}

void ObProView::closeView(bool save) {
    setProcessing(false); // virtual: the subclass ends its job first
    if (save) saveImage(false, ObViewHost::instance().measureWithLayer());
}
