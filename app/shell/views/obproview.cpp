#include "obproview.h"

#include "shell/views/obviewhost.h"

ObProView::ObProView(QWidget* parent) : ObView(parent) {}

bool ObProView::closeView(bool save) {
    setProcessing(false); // virtual: the subclass ends its job first
    return !save || !saveImage(false, ObViewHost::instance().measureWithLayer()).isEmpty();
}
