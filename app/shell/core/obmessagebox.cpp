/*
 * Builds a modal dialog of fixed size from a text and a bit set, and turns the button pressed into
 * its bit. The constructor has initHandleBtns create a button for each requested row of kButtons;
 * a click runs messageBtnClicked, which stores the bit and accepts, and display then returns it.
 * m_btnLayout and m_defaultBtn must be set before the buttons are made, since addHandleBtns uses
 * both.
 */
#include "obmessagebox.h"

#include "buildconst.h"
#include "maploader.h"
#include "obmessagebutton.h"
#include "utils.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Buttons in display order, left to right, with the keys of their texts.
struct BtnRow {
    unsigned bit;
    const char* key;
};
// The row order, not the bit value, decides the position: Yes, No and Cancel (0x43) appear in that
// order although No has the lowest bit.
constexpr BtnRow kButtons[] = {
    {ObMessageBox::Yes, "ids_yes"},
    {ObMessageBox::Overwrite, "IDD_PROMTSAVE.ow"},
    {ObMessageBox::No, "ids_no"},
    {ObMessageBox::YesAll, "IDD_PROMTSAVE.yes"},
    {ObMessageBox::NoAll, "IDD_PROMTSAVE.no"},
    {ObMessageBox::Continue, "IDD_SFT.con"},
    {ObMessageBox::Stop, "ids_stop"},
    {ObMessageBox::Cancel, "ids_cancel"},
    {ObMessageBox::Ok, "ids_ok"},
    {ObMessageBox::Reselect, "IDD_SFT.res"},
};

} // namespace

ObMessageBox::ObMessageBox(QWidget* parent, QString text, unsigned buttons, unsigned defaultButton)
    : QDialog(parent), m_btnLayout(new QHBoxLayout), m_defaultBtn(defaultButton) {
    setModal(true);
    setWindowTitle(QString::fromUtf8(get__APP_NAME()));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);

    auto* label = new QLabel(text, this);
    label->setMinimumWidth(320);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    label->setContentsMargins(4, 0, 4, 4);
    label->setIndent(2);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(label);

    m_btnLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch goes in before the buttons and so pushes them to the right.
    m_btnLayout->addStretch();
    initHandleBtns(buttons);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setContentsMargins(4, 4, 4, 4);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 4);
    main->setSpacing(4);
    main->addLayout(textRow);
    main->addStretch();
    main->addWidget(line);
    main->addLayout(m_btnLayout);

    // Comes last because the size hint depends on the finished layout.
    setFixedSize(sizeHint());
}

unsigned ObMessageBox::display() {
    // Taken before exec, while the dialog is not yet the active window; QPointer turns null if
    // that window is deleted meanwhile.
    const QPointer<QWidget> back = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    // Closing without a button rejects the dialog and leaves m_result unset by a click, so Cancel
    // is put in even if no Cancel button was offered.
    if (exec() != QDialog::Accepted) m_result = Cancel;
    activateAfterDialog(back);
    return m_result;
}

void ObMessageBox::initHandleBtns(const unsigned& buttons) {
    for (const BtnRow& row : kButtons) {
        if (buttons & row.bit) addHandleBtns(row.bit, g_ml ? g_ml->value(row.key) : QString());
    }
}

void ObMessageBox::addHandleBtns(unsigned bit, QString text) {
    auto* btn = new ObMessageButton(bit, text, this);
    btn->setMinimumWidth(80);
    // Only the button whose bit is the default one is default; a default naming no button leaves none.
    btn->setAutoDefault(false);
    btn->setDefault(bit == m_defaultBtn);
    connect(btn, &QPushButton::clicked, this, &ObMessageBox::messageBtnClicked);
    m_btnLayout->addWidget(btn);
}

void ObMessageBox::messageBtnClicked() {
    // The bit is stored before accept, which ends the exec that display waits in.
    if (auto* btn = qobject_cast<ObMessageButton*>(sender())) m_result = btn->bit();
    accept();
}
