#include "obproview.h"

#include "shell/views/obviewhost.h"

ObProView::ObProView(QWidget* parent) : ObView(parent) {}

bool ObProView::closeView(bool save) {
    setProcessing(false); // virtual: the subclass ends its job first
    // A result still being made cannot be saved yet: the tab stays and shows it when it comes.
    if (save && isFinishing()) return false;
    return !save || !saveImage(false, ObViewHost::instance().measureWithLayer()).isEmpty();
}
