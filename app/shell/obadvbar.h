#pragma once

#include "shell/core/mwtypes.h"

#include <QToolBar>

class QAction;

// The tool bar that starts and stops image stitching and extended depth of field. At most one of the
// two runs; the other action is disabled in its place meanwhile. Each click toggles the job at the
// receiver.
class ObAdvBar : public QToolBar {
    Q_OBJECT
public:
    explicit ObAdvBar(QWidget* parent = nullptr);

    void enableAdv(bool visible);
    // Stops what runs (stitching first), reporting it as a toggle.
    void reset();

    QAction* stitchAction() const { return m_evfAction; }
    QAction* edfAction() const { return m_edfAction; }
    bool isStitching() const { return m_bEVF; }
    bool isEdf() const { return m_bEDF; }

signals:
    void process(eAdvMode mode);

public slots:
    void onEVFActionClicked();
    void onEDFActionClicked();

private:
    bool m_bEVF = false;
    bool m_bEDF = false;
    QAction* m_evfAction;
    QAction* m_edfAction;
};
