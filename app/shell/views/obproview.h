#pragma once

#include "shell/views/obview.h"

// The base of the two processing views (stitching, extended depth of field): a saved flag and the
// close handling that ends the job first.
class ObProView : public ObView {
    Q_OBJECT
public:
    explicit ObProView(QWidget* parent = nullptr);

    eViewType viewType() const override { return eProView; }
    bool saveEnabled() const override { return !m_bSaved; }
    bool closeView(bool save) override;
    void present(void*, int, int) override {}
    void present(const OrbcamImagePtr&) override {}

    bool isSaved() const { return m_bSaved; }
    void setSaved(bool saved) { m_bSaved = saved; }

protected:
    bool m_bSaved = false;
};
