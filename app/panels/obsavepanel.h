#pragma once

// The image or video save page: a base folder, an optional dated sub-folder, a prefix, a name rule (a
// date-time stamp or a four-digit counter), the counter's start and increment, and the file type. It
// edits one half of the save options and builds the next file name from it.

#include "shell/core/mwtypes.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class ObSavePanel : public QWidget {
    Q_OBJECT
public:
    ObSavePanel(bool video, QWidget* parent);

    bool isVideo() const { return m_bVideo; }

    void setParams(SSParam params);
    void setImageMode();
    SaveParam getParams() const { return m_param; }

    // The full path of the next file, never one handed out before in this run; empty when the folder
    // cannot be made (the counter then stays).
    QString getFileName();
    // A name that getFileName handed out and whose file was never written: it may be handed out again.
    static void giveBackFileName(const QString& name);
    QString getPath() const;
    QString getSubPathString(const int& mode) const;
    QString getRuleString(const int& rule) const;
    QString appendSuffix(QString base) const;
    // The name with the file type's suffix, numbered "(n)" when a file of that name exists or the name
    // was handed out before in this run.
    QString fixDuplicate(const QString& name) const;
    void updateExampleLabel();

    // The clock the dates and stamps are read from (local time; replaced by tests).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    QLineEdit* folderField() const { return m_pPathEdit; }
    QLineEdit* prefixField() const { return m_pPrefixEdit; }
    QSpinBox* numberBox() const { return m_pNumberBox; }
    QSpinBox* incBox() const { return m_pIncBox; }
    QComboBox* subPathBox() const { return m_pSubPathBox; }
    QComboBox* typeBox() const { return m_pTypeBox; }
    QComboBox* rulesBox() const { return m_pRulesBox; }
    QLabel* exampleLabel() const { return m_pExampleLabel; }

private slots:
    void onBrowsePath();
    void onCurPrefixChanged(QString prefix);
    void onCurNumberChanged(int n);
    void onCurIncChanged(int n);
    void onCurSubPathChanged(int i);
    void onCurRulesChanged(int i);
    void onCurTypeChanged(int i);

private:
    void initPanel();

    bool m_bVideo;
    SaveParam m_param;
    std::function<QDateTime()> m_clock;
    QPushButton* m_pBrowseBtn = nullptr;
    QLineEdit* m_pPathEdit = nullptr;
    QLineEdit* m_pPrefixEdit = nullptr;
    QSpinBox* m_pNumberBox = nullptr;
    QSpinBox* m_pIncBox = nullptr;
    QComboBox* m_pSubPathBox = nullptr;
    QComboBox* m_pTypeBox = nullptr;
    QComboBox* m_pRulesBox = nullptr;
    QLabel* m_pExampleLabel = nullptr;
    QLabel* m_pNumberLabel = nullptr;
    QLabel* m_pIncLabel = nullptr;
};
