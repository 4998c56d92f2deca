#pragma once

#include <QDialog>

class QTextEdit;

// A small modal editor for the text of a text shape. An empty text counts as Cancel, so the text of a
// text shape cannot be emptied through it.
class TextEditDialog : public QDialog {
    Q_OBJECT
public:
    TextEditDialog(const QString& text, QWidget* parent = nullptr);

    QString getTextString() const;
    QTextEdit* textEdit() const { return m_edit; }

public slots:
    void onAccept();

private:
    QTextEdit* m_edit;
};
