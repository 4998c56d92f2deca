#pragma once

#include <QDialog>

class ObCalibManagerPanel;
class ObCamSidePanel;
class ObLangPanel;
class ObSavePanel;
class ObXYControlPanel;
class ObOptionPanel;
class ObShapeSetPanel;
class ObStitchSetPanel;
class QButtonGroup;
class QFrame;
class QTabWidget;

// The options dialog: a column of navigation buttons on the left, one page per button on the right.
// The main window fills the pages before each display and reads them back when the user accepts.
class ObSetDlg : public QDialog {
    Q_OBJECT
public:
    // Page ids, equal to the navigation button ids.
    enum ePage : int {
        PAGE_QUICKSAVE = 0,
        PAGE_RECORD = 1,
        PAGE_LANGUAGE = 2,
        PAGE_MEASURELIST = 3,
        PAGE_OBJECT = 4,
        PAGE_MAGNIFICATION = 5,
        PAGE_STITCH = 6,
        PAGE_CAMSIDE = 7,
        PAGE_XY = 8,
    };

    // sideTitles: the control hub's side-panel titles (rows of the side-bar page).
    explicit ObSetDlg(QWidget* parent = nullptr, const QStringList& sideTitles = QStringList());

    // True when the XY page holds a stage controller (only when the stage library is loaded).
    bool isHaveXY() const;
    // Shows the XY page; the caller runs the dialog next.
    void showXYPanel();

    QButtonGroup* navGroup;
    QTabWidget* pageTabs;
    // The save pages for images and videos; the stitching page (ObStitchSetPanel) and the XY stage page
    // (ObXYControlPanel) are the control panels' own.
    ObSavePanel* quickSavePage;
    ObSavePanel* recordPage;
    ObLangPanel* langPage;
    ObOptionPanel* measureListPage;
    ObShapeSetPanel* objectPage;
    ObCalibManagerPanel* magnificationPage;
    ObStitchSetPanel* stitchPage;
    ObCamSidePanel* camSidePage;
    ObXYControlPanel* xyPage;

signals:
    // Relays between the XY page and the control hub.
    void movePlatform(int div, int offsetX, int offsetY);
    void onMoveStep(int axis, int dir);
    void initFinished(bool ok);

public slots:
    void onButtonClicked(int id);

private:
    QFrame* m_pageFrame;
};
