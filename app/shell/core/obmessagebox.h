#pragma once

#include <QDialog>

class QHBoxLayout;

// The application's message dialog for errors and questions: a text and a row of buttons chosen by
// a bit set; display() returns the bit of the button pressed.
class ObMessageBox : public QDialog {
    Q_OBJECT
public:
    enum : unsigned {
        No = 0x01,
        Yes = 0x02,
        NoAll = 0x04,    // "no" of the save prompt over several tabs
        YesAll = 0x08,   // "yes" of the save prompt over several tabs
        Continue = 0x10, // go on with the chosen file format
        Reselect = 0x20, // choose the file format again
        Cancel = 0x40,
        Ok = 0x80,
        Overwrite = 0x100, // replace the file, answering a question that offers a new name as well
        Stop = 0x200,      // end a running series (a time-lapse whose file could not be written)
    };

    ObMessageBox(QWidget* parent, QString text, unsigned buttons, unsigned defaultButton);

    // Runs the dialog modally; a dialog closed without a button (window close, Escape) gives Cancel.
    unsigned display();

    void initHandleBtns(const unsigned& buttons);
    void addHandleBtns(unsigned bit, QString text);

public slots:
    void messageBtnClicked();

private:
    QHBoxLayout* m_btnLayout;
    unsigned m_result = 0;
    unsigned m_defaultBtn;
};
