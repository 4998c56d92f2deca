#pragma once

#include <QMainWindow>

class ObStatusBarItem;

// unfinished (APP-03): the main window with its docks, tabs, tool bars and settings is built with the
// main window's own work. This stand-in reads the language setting, fills the translation table, and
// shows an empty display area, a status bar and the About box, so that the program starts and shows
// a window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The language code of the settings ("SettingLang"); "def" follows the system language.
    const QString& getLanguage() const { return m_lang; }

    // The rich text of the About box.
    static QString aboutText();

public slots:
    void onOpenAbout();

private:
    void loadSettings();

    QString m_lang;
    ObStatusBarItem* m_statusItem = nullptr;
};
