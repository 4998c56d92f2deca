/*
 * Holds the widgets and operations that the capture forms have in common. A derived form calls
 * makeButtonRow and addResolutionRows to create the parts it wants; until then the pointers are
 * null, and the operations here skip them. User actions leave as the panel's signals, while
 * filling the lists is kept silent by blocking the combo box for the duration.
 */
#include "obcapturepanel.h"

#include "panels/obpanelrows.h"
#include "shell/core/buildconst.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Adding the first item to an empty combo box selects it, which would report index 0 as if the
// user had chosen it. Restoring the earlier state, rather than unblocking, keeps a block set by
// the caller in force.
void appendQuiet(QComboBox* box, const QString& text) {
    if (!box) return;
    const bool was = box->blockSignals(true);
    box->addItem(text);
    box->blockSignals(was);
}

void setIndex(QComboBox* box, int index, bool quiet) {
    if (!box) return;
    // When not quiet, this only reads the current state, so the restore below changes nothing and
    // the index change is reported unless the caller has blocked the box.
    const bool was = quiet ? box->blockSignals(true) : box->signalsBlocked();
    box->setCurrentIndex(index);
    box->blockSignals(was);
}

void enable(QWidget* w, bool on) {
    if (w) w->setEnabled(on);
}

} // namespace

QHBoxLayout* ObCapturePanel::makeButtonRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    m_pCaptureBtn =
        new QPushButton(QIcon(QStringLiteral(":/images/capture.png")), panelText("ids_snap"), m_pHubWidget);
    m_pCaptureBtn->setShortcut(Qt::Key_F8);
    m_pRecordBtn = new QPushButton(m_pHubWidget);
    setRecordState(false);
    for (QPushButton* b : {m_pCaptureBtn, m_pRecordBtn}) {
        // Both buttons start disabled and stay so until enableUI turns them on with mode 0 or 1.
        b->setEnabled(false);
        b->setFixedHeight(ICONBUTTONHEIGHT);
        b->setIconSize(QSize(45, 45));
        row->addWidget(b);
    }
    connect(m_pCaptureBtn, &QPushButton::clicked, this, &ObCapturePanel::clickedBtnCapture);
    connect(m_pRecordBtn, &QPushButton::clicked, this, &ObCapturePanel::clickedBtnRecord);
    return row;
}

void ObCapturePanel::addResolutionRows(QGridLayout* grid, int lastColumn) {
    m_pPreviewBox = new QComboBox;
    m_pSnapBox = new QComboBox;
    grid->addWidget(new QLabel(panelText("IDD_CAMERATRIGGER.live")), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The last argument is a column span. Starting at column 1, a span of 3 covers columns 1, 2
    // and 3, so the span equals the last column's number.
    grid->addWidget(m_pPreviewBox, 0, 1, 1, lastColumn);
    grid->addWidget(new QLabel(panelText("ids_snap") + QLatin1Char(':')), 1, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_pSnapBox, 1, 1, 1, lastColumn);
    connect(m_pPreviewBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObCapturePanel::curPrevResIndexChanged);
    connect(m_pSnapBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObCapturePanel::curSnapResIndexChanged);
}

void ObCapturePanel::appendPreviewRes(const QString& text) {
    appendQuiet(m_pPreviewBox, text);
}

void ObCapturePanel::appendSnapRes(const QString& text) {
    appendQuiet(m_pSnapBox, text);
}

void ObCapturePanel::setPreviewBoxIndex(int index, bool quiet) {
    setIndex(m_pPreviewBox, index, quiet);
}

void ObCapturePanel::setSnapBoxIndex(int index, bool quiet) {
    setIndex(m_pSnapBox, index, quiet);
}

// Each list is compared and refilled on its own. One that already holds the same texts in the same
// order keeps its selection. A refilled one ends up on its first item without reporting it, so the
// caller has to set the index afterwards.
void ObCapturePanel::setResolutions(const QStringList& texts) {
    for (QComboBox* box : {m_pPreviewBox, m_pSnapBox}) {
        if (!box) continue;
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        if (shown == texts) continue;
        const bool was = box->blockSignals(true);
        box->clear();
        box->addItems(texts);
        box->blockSignals(was);
    }
}

void ObCapturePanel::setRecordState(bool recording) {
    if (!m_pRecordBtn) return;
    m_pRecordBtn->setIcon(QIcon(recording ? QStringLiteral(":/images/record_stop.png")
                                          : QStringLiteral(":/images/record_start.png")));
    m_pRecordBtn->setText(panelText(recording ? "ids_stop" : "ids_reco"));
    // A text with a mnemonic would replace the shortcut.
    m_pRecordBtn->setShortcut(Qt::Key_F9);
}

void ObCapturePanel::setRecordNote(const QString& text) {
    if (m_pRecordBtn) m_pRecordBtn->setToolTip(text);
}

void ObCapturePanel::initComBox() {
    setIndex(m_pPreviewBox, -1, false);
    setIndex(m_pSnapBox, -1, false);
}

// Signals are not blocked here, so a list that had a selection reports -1 when it is emptied.
void ObCapturePanel::clearComBox() {
    if (m_pPreviewBox) m_pPreviewBox->clear();
    if (m_pSnapBox) m_pSnapBox->clear();
}

// Modes outside 0 to 3 are ignored here, which leaves further numbers free for an overriding form.
void ObCapturePanel::enableUI(int mode, bool on) {
    switch (mode) {
    case 0:
        enable(m_pCaptureBtn, on);
        break;
    case 1:
        enable(m_pRecordBtn, on);
        break;
    case 2:
        enable(m_pSnapBox, on);
        break;
    case 3:
        enable(m_pPreviewBox, on);
        break;
    default:
        break;
    }
}
