#pragma once

// What the views need of their surroundings: the main window's working values (save folder and
// filter, layer mode, edge snapping, resolution, next capture name) and the two user dialogs of the
// save path (file chooser and message box). The defaults here hold the main window's documented
// defaults in memory and run the real dialogs; the main window derives from this class, answers from
// its own settings and installs itself with setInstance() while it lives.

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class ObViewHost {
public:
    ObViewHost();
    virtual ~ObViewHost();
    ObViewHost(const ObViewHost&) = delete;
    ObViewHost& operator=(const ObViewHost&) = delete;

    // The installed host, or a process-wide default one. GUI thread only.
    static ObViewHost& instance();
    // Installs a host (null restores the default); the caller keeps ownership.
    static void setInstance(ObViewHost* host);

    // The next still-image (video false) or recording file path; empty when none can be made.
    virtual QString getSaveFileName(bool video);
    // A name getSaveFileName handed out last whose file was not written: the next save takes it again.
    virtual void giveBackSaveFileName(bool video, const QString& name);
    // Pixels per metre of the current tab (0: not calibrated).
    virtual double getResolution();

    virtual QString defaultWorkDir();                     // "DefaultWorkDir"
    virtual void setDefaultWorkDir(const QString& dir);   //
    virtual QString defaultImgFmt();                      // "DefaultImgFmt"
    virtual void setDefaultImgFmt(const QString& filter); //
    virtual bool measureWithLayer();                      // "MeasureWithLayer"
    virtual bool autoEdgeEnable();                        // "Autoedge_enable"
    virtual bool autoEdgePrediction();                    // "Autoedge_prediction"
    virtual int autoEdgeRadius();                         // "Autoedge_radius"

    // A processing view's job ended: the stitching and depth-of-field tools are reset (and enabled).
    virtual void resetAdvStatus(bool enable);

    // The window that message boxes of the views are shown over.
    virtual QWidget* dialogParent();
    // Runs the save-file dialog; selectedFilter goes in and comes out. A name typed without an extension
    // gets defaultSuffix (none when it is empty) before the dialog asks whether to replace a file of
    // that name. Empty when cancelled.
    virtual QString runSaveDialog(QWidget* parent, const QString& dir, const QString& filters,
                                  QString* selectedFilter, const QString& defaultSuffix);
    // Shows an ObMessageBox and returns the bit of the button pressed.
    virtual unsigned runMessageBox(QWidget* parent, const QString& text, unsigned buttons,
                                   unsigned defaultButton);
    // The next box that runMessageBox shows belongs to owner (null: to nothing): it closes by itself,
    // as Cancel, when owner goes while it is open. A question or a state of a camera means nothing
    // once the camera is gone, and must not stay behind the box that tells so.
    void bindNextBox(QObject* owner) { m_nextBoxOwner = owner; }

protected:
    // The owner bound for the box being made, which takes it (null: none).
    QObject* takeNextBoxOwner() {
        QObject* owner = m_nextBoxOwner.data();
        m_nextBoxOwner.clear();
        return owner;
    }

private:
    QPointer<QObject> m_nextBoxOwner;
    QString m_workDir;
    QString m_imgFmt = QStringLiteral("*.jpg");
    bool m_withLayer = true;
};
