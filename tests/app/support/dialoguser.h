// The user at the screen: answers the modal dialogs the program opens, in turn, as a person would, with
// the real dialogs. A message box of the program (ObMessageBox) is answered by clicking one of its
// buttons; Qt's own file dialog (the non-native QFileDialog) by picking a file type in its type list
// with the arrow keys, typing a name into its name field and pressing Enter, or by pressing Escape.
// What each dialog showed is kept for the test to check. A dialog that opens when no answer is left is
// recorded and closed with Escape, so that a test never hangs on it.
#pragma once

#include "shell/core/obmessagebox.h"
#include "shell/core/obmessagebutton.h"
#include "tests/app/support/waitms.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testsupport {

class DialogUser {
public:
    // What a dialog showed: a message box's text, or a file dialog's file type when it opened.
    struct Seen {
        bool fileDialog = false;
        QString text;
    };

    DialogUser() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Presses the message box's button of this bit (ObMessageBox::Yes, ...).
    void pressButton(unsigned bit) { m_steps.append({Step::Button, bit, {}, {}}); }
    // Picks the file type whose short name the type list shows (none: leaves it), types name, Enter.
    void saveAs(const QString& name, const QString& type = QString()) {
        m_steps.append({Step::Save, 0, name, type});
    }
    // Presses Escape in the file dialog.
    void cancelFileDialog() { m_steps.append({Step::CancelFile, 0, {}, {}}); }
    // Runs with the file dialog once its type and name are filled in, before Enter (a screenshot).
    std::function<void(QFileDialog*)> beforeEnter;

    bool done() const { return m_steps.isEmpty(); }
    QList<Seen> seen;
    // Dialogs that opened with no answer left, or that were not what the next answer is for.
    QStringList unexpected;

private:
    struct Step {
        enum Kind { Button, Save, CancelFile } kind;
        unsigned bit;
        QString name;
        QString type;
    };

    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (modal == m_answered) {
            // An answered dialog that stays (a key that did not reach it) is closed after a minute of
            // polls, stretched on a slow host.
            if (++m_waited == 3000 * static_cast<int>(WaitScale())) {
                unexpected << QStringLiteral("a dialog stayed after its answer");
                QTest::keyClick(modal, Qt::Key_Escape);
            }
            return;
        }
        m_waited = 0;
        auto* box = qobject_cast<ObMessageBox*>(modal);
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!box && !files) return;
        Seen s;
        s.fileDialog = files != nullptr;
        if (box) {
            for (QLabel* l : box->findChildren<QLabel*>()) s.text += l->text();
        } else if (auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            s.text = types->currentText();
        }
        seen << s;
        m_answered = modal;
        if (m_steps.isEmpty() || (m_steps.first().kind == Step::Button) != (box != nullptr)) {
            unexpected << (box ? QStringLiteral("box: ") : QStringLiteral("file dialog: ")) + s.text;
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        const Step step = m_steps.takeFirst();
        if (box) {
            for (ObMessageButton* b : box->findChildren<ObMessageButton*>())
                if (b->bit() == step.bit) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            unexpected << QStringLiteral("no button %1 in: ").arg(step.bit) + s.text;
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        if (step.kind == Step::CancelFile) {
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        if (!step.type.isEmpty()) {
            auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            const int want = types ? types->findText(step.type) : -1;
            if (want < 0) {
                unexpected << QStringLiteral("no file type ") + step.type;
                QTest::keyClick(modal, Qt::Key_Escape);
                return;
            }
            types->setFocus();
            while (types->currentIndex() != want)
                QTest::keyClick(types, types->currentIndex() < want ? Qt::Key_Down : Qt::Key_Up);
        }
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            unexpected << QStringLiteral("the file dialog has no name field");
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, step.name);
        if (beforeEnter) beforeEnter(files);
        QTest::keyClick(name, Qt::Key_Return);
    }

    QTimer m_timer;
    QList<Step> m_steps;
    QPointer<QWidget> m_answered;
    int m_waited = 0; // polls since the shown dialog was answered
};

} // namespace testsupport
