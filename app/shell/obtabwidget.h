#pragma once

#include <QTabWidget>

class QMenu;

// The main window's view tabs: one ObView per tab, closed by the tab's close button, a left double
// click on the tab or the tab context menu, with a save prompt for views with unsaved content and a
// trailing "*" in the title of such a tab. Pages that are not views are left alone.
class ObTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit ObTabWidget(QWidget* parent = nullptr);

    // Closes every tab but the one at except (-1: all); false when the user cancelled.
    bool closeAll(int except);
    // False when any view has unsaved content.
    bool savedAll() const;
    // Marks (true) or unmarks the current tab's title with the trailing "*".
    void setToSave(const bool& unsaved);

    QMenu* contextMenu() const { return m_menu; }

public slots:
    // Closes the view at index after the save question; false when it stays (no view there, the
    // question cancelled, or its save cancelled or failed).
    bool closeWidgetAt(int index);
    void onCloseAct();
    void onCloseOtherAct();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* m_menu;
};
