/*
 * A dialog with two tabs: one picks a show mode for triggered pictures, with a save page used by
 * one of the modes, the other edits the IO parameters. setIOParam keeps a copy of the parameters
 * and fills the number boxes from it; OK writes the boxes back into that copy and accepts, while
 * Cancel leaves it untouched. In between, the choice of line, direction and output mode decides
 * which boxes are enabled: setLineSelect calls setGpioMode, which calls setOutputMode when the
 * line is an output.
 */
#include "obtriggeroptiondlg.h"

#include "panels/obsavepanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString text(const char* key) {
    // An absent text table gives empty captions instead of a crash.
    return g_ml ? g_ml->value(key) : QString();
}

// The order of the keys is significant: onAccept stores the index of the chosen entry, not its
// text.
QComboBox* listOf(std::initializer_list<const char*> keys) {
    auto* box = new QComboBox;
    for (const char* key : keys) box->addItem(text(key));
    return box;
}

QSpinBox* spinBox(int minimum, int maximum) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    return box;
}

// Lines of the IO page.
enum : int { LINE_ISOLATED_IN = 0, LINE_ISOLATED_OUT = 1, LINE_GPIO0 = 2, LINE_GPIO1 = 3 };
// Output modes with strobe controls, and the one with a user value.
enum : int { OUT_STROBE = 2, OUT_USER = 3, OUT_COUNTER = 4, OUT_TIMER = 5 };

} // namespace

ObTriggerOptionDlg::ObTriggerOptionDlg(QWidget* parent) : QDialog(parent) {
    // CustomizeWindowHint drops the default title bar buttons, which leaves the title and the
    // close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    m_pTabs = new QTabWidget;
    m_pTabs->setStyleSheet(
        "QTabBar::tab{background-color:white; "
        "color:black;}QTabBar:tab:selected{background-color:qlineargradient("
        "spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 rgb(64, 132, 235),stop:1 rgb(20, 94, 205));}");
    m_pTabs->addTab(createSequencePage(), text("ids_ioctrlop"));
    // The page is kept in a member because setIOSupp takes its tab out and puts it back.
    m_pIOPage = createIOPage();
    m_pTabs->addTab(m_pIOPage, text("ids_ioctrl"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_pTabs);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(text("ids_cancel"));
    cancel->setObjectName("cancelButton");
    auto* ok = new QPushButton(text("ids_ok"));
    ok->setObjectName("okButton");
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    connect(ok, &QPushButton::released, this, &ObTriggerOptionDlg::onAccept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);

    m_pGpioModeBox->setEnabled(false);
    setGpioMode(0);
    m_pFormatLabel->setText(text("ids_ioctrloc"));
    m_pInverterBox->setCurrentIndex(0);
    m_pDebouncerBox->setValue(m_ioParam.p[IO_DEBOUNCER_ISO]);
    // Connected last: building the lists runs no rule.
    connect(m_pLineBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObTriggerOptionDlg::onLsComboIndexChanged);
    connect(m_pGpioModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObTriggerOptionDlg::onGmComboIndexChanged);
    connect(m_pOutputModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObTriggerOptionDlg::onOmComboIndexChanged);
    // Needs the mode group and the save page, both made by createSequencePage above.
    setTriggerShowMode(TRIGGER_SHOW_LIVE);
    // Measured with both tabs in place, so the dialog keeps its size when the IO tab is removed
    // later.
    setFixedSize(sizeHint());
}

QWidget* ObTriggerOptionDlg::createSequencePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    m_pModeGroup = new QButtonGroup(this);
    m_pModeGroup->setExclusive(true);
    auto* live = new QRadioButton(text("IDD_AUTO.sv"));
    auto* tab = new QRadioButton(text("IDD_AUTO.sw"));
    auto* save = new QRadioButton(text("IDD_AUTO.sd"));
    // The ids are the eTriggerShowMode values, which lets onTriggerModeClicked cast an id straight
    // back to a mode.
    m_pModeGroup->addButton(live, TRIGGER_SHOW_LIVE);
    m_pModeGroup->addButton(tab, TRIGGER_SHOW_TAB);
    m_pModeGroup->addButton(save, TRIGGER_SHOW_SAVE);
    column->addWidget(live);
    column->addWidget(tab);
    auto* inner = new QVBoxLayout;
    inner->setSpacing(5);
    inner->addWidget(save);
    // false asks for the image form of the save page, not the video one.
    m_pSavePage = new ObSavePanel(false, page);
    inner->addWidget(m_pSavePage);
    column->addLayout(inner);
    // idClicked comes from clicks and not from setChecked, so setTriggerShowMode can check a
    // button without calling itself again.
    connect(m_pModeGroup, &QButtonGroup::idClicked, this, &ObTriggerOptionDlg::onTriggerModeClicked);
    return page;
}

QWidget* ObTriggerOptionDlg::createIOPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(15);
    grid->setContentsMargins(10, 10, 10, 10);

    // The entries must stay in the order of the LINE_ constants, because setLineSelect and
    // onAccept compare the index with them.
    m_pLineBox = listOf({"ids_ioctrlii", "ids_ioctrlio", "ids_ioctrlg0", "ids_ioctrlg1"});
    m_pGpioModeBox = listOf({"ids_ioctrlip", "ids_ioctrlop"});
    m_pFormatLabel = new QLabel;
    m_pInverterBox = listOf({"ids_no", "ids_yes"});
    m_pActivationBox = listOf({"ids_ioctrlpo", "ids_ioctrlne", "ids_ioctrlhl", "ids_ioctrlll"});
    // The OUT_ constants are indexes into this list, from the third entry (2) to the last (5);
    // moving an entry would enable the wrong boxes in setOutputMode.
    m_pOutputModeBox = listOf(
        {"ids_ioctrlft", "ids_ioctrlea", "ids_ioctrlsb", "ids_ioctrluo", "ids_ioctrlct", "ids_ioctrlto"});
    m_pStrobeModeBox = listOf({"ids_ioctrlpd", "ids_ioctrldl"});
    // The source lists have no entry for the output line, so their indexes differ from those of
    // the line list: "ids_ioctrlg0" is 1 here and 2 there.
    m_pCounterSourceBox = listOf({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"});
    m_pPwmSourceBox = listOf({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"});
    m_pDebouncerBox = spinBox(0, 20000);
    m_pTriggerDelayBox = spinBox(0, 15000000);
    m_pStrobeDelayBox = spinBox(0, 15000000);
    m_pStrobeDurationBox = spinBox(0, 15000000);
    m_pUserValueBox = new QSpinBox;
    m_pCounterValueBox = spinBox(1, 1023);
    m_pCounterValueBox->setValue(1);
    m_pResetButton = new QPushButton(text("ids_reset"));
    connect(m_pResetButton, &QPushButton::clicked, this, &ObTriggerOptionDlg::counterReset);

    const QString us = text("ids_us");
    // The grid has two halves of 7 columns, starting at 0 and 7. A caption takes 3 of them and its
    // control the other 4; a spin box shares those 4 evenly with its range text. The separator
    // below therefore spans 14.
    auto caption = [grid](const QString& t, int row, int col) {
        grid->addWidget(new QLabel(t), row, col, 1, 3);
    };
    auto wide = [grid](QWidget* w, int row, int col) { grid->addWidget(w, row, col, 1, 4); };
    auto box = [grid](QSpinBox* b, const QString& range, int row, int col) {
        grid->addWidget(b, row, col, 1, 2);
        grid->addWidget(new QLabel(range), row, col + 2, 1, 2);
    };
    caption(text("IDD_IOCONTROL.ls"), 0, 0);
    wide(m_pLineBox, 0, 3);
    caption(text("IDD_IOCONTROL.om"), 0, 7);
    wide(m_pOutputModeBox, 0, 10);
    caption(text("IDD_IOCONTROL.gm"), 1, 0);
    wide(m_pGpioModeBox, 1, 3);
    caption(text("IDD_IOCONTROL.td"), 1, 7);
    box(m_pTriggerDelayBox, "[0,15000000]" + us, 1, 10);
    caption(text("ids_format") + ":", 2, 0);
    wide(m_pFormatLabel, 2, 3);
    caption(text("IDD_IOCONTROL.sdt"), 2, 7);
    wide(m_pStrobeModeBox, 2, 10);
    caption(text("IDD_IOCONTROL.dt"), 3, 0);
    box(m_pDebouncerBox, "[0,20000]" + us, 3, 3);
    caption(text("IDD_IOCONTROL.sdm"), 3, 7);
    box(m_pStrobeDelayBox, "[0,15000000]" + us, 3, 10);
    caption(text("IDD_IOCONTROL.ia"), 4, 0);
    wide(m_pActivationBox, 4, 3);
    caption(text("IDD_IOCONTROL.sd"), 4, 7);
    box(m_pStrobeDurationBox, "[0,15000000]" + us, 4, 10);
    caption(text("IDD_IOCONTROL.oi"), 5, 0);
    wide(m_pInverterBox, 5, 3);
    caption(text("IDD_IOCONTROL.uv"), 5, 7);
    box(m_pUserValueBox, QString(), 5, 10);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, 6, 0, 1, 14);
    caption(text("IDD_IOCONTROL.cs"), 7, 0);
    wide(m_pCounterSourceBox, 7, 3);
    caption(text("IDD_IOCONTROL.ps"), 7, 7);
    wide(m_pPwmSourceBox, 7, 10);
    caption(text("IDD_IOCONTROL.cv"), 8, 0);
    box(m_pCounterValueBox, "[1,1023]", 8, 3);
    caption(text("IDD_IOCONTROL.cr"), 8, 7);
    wide(m_pResetButton, 8, 10);
    return page;
}

void ObTriggerOptionDlg::setIOSupp(const bool& supported) {
    // Without this check a repeated call would add or remove the tab again.
    if (supported == m_bIOSupp) return;
    if (supported)
        m_pTabs->addTab(m_pIOPage, text("ids_ioctrl"));
    else
        m_pTabs->removeTab(m_pTabs->indexOf(m_pIOPage));
    m_bIOSupp = supported;
}

void ObTriggerOptionDlg::setIOParam(const IOParam& params) {
    // The whole set is kept, not just what the boxes show, because setLineSelect takes each line's
    // debouncer time from it.
    m_ioParam = params;
    m_pDebouncerBox->setValue(m_ioParam.p[IO_DEBOUNCER_ISO]);
    m_pTriggerDelayBox->setValue(m_ioParam.p[IO_TRIGGER_DELAY]);
    m_pStrobeDelayBox->setValue(m_ioParam.p[IO_STROBE_DELAY]);
    m_pStrobeDurationBox->setValue(m_ioParam.p[IO_STROBE_DURATION]);
    m_pUserValueBox->setValue(m_ioParam.p[IO_USER_VALUE]);
    // setValue clamps to the box's range: a stored counter value of 0 shows as 1, and 1 is what OK
    // then stores.
    m_pCounterValueBox->setValue(m_ioParam.p[IO_COUNTER_VALUE]);
}

// Serves both the caller and the user's clicks. A mode without a button is still remembered, and
// the group is then left with nothing checked.
void ObTriggerOptionDlg::setTriggerShowMode(const eTriggerShowMode& mode) {
    m_showMode = mode;
    if (QAbstractButton* b = m_pModeGroup->button(mode)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = m_pModeGroup->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // that one step.
        m_pModeGroup->setExclusive(false);
        checked->setChecked(false);
        m_pModeGroup->setExclusive(true);
    }
    m_pSavePage->setEnabled(mode == TRIGGER_SHOW_SAVE);
}

void ObTriggerOptionDlg::onTriggerModeClicked(int id) {
    setTriggerShowMode(static_cast<eTriggerShowMode>(id));
}

// GPIO1 is a GPIO line like GPIO0 (direction list, "TTL", inverted output); it has no debouncer field of
// its own, so its debouncer time is the one of the isolated lines.
void ObTriggerOptionDlg::setLineSelect(int line) {
    switch (line) {
    case LINE_ISOLATED_IN:
    case LINE_ISOLATED_OUT:
        m_pGpioModeBox->setEnabled(false);
        setGpioMode(line);
        m_pFormatLabel->setText(text("ids_ioctrloc"));
        m_pInverterBox->setCurrentIndex(0);
        // One box serves every line, so it is refilled with the stored time whenever the line
        // changes. The output line has none and shows 0.
        m_pDebouncerBox->setValue(line == LINE_ISOLATED_IN ? m_ioParam.p[IO_DEBOUNCER_ISO] : 0);
        break;
    case LINE_GPIO0:
    case LINE_GPIO1:
        m_pGpioModeBox->setEnabled(true);
        setGpioMode(0);
        m_pFormatLabel->setText(QStringLiteral("TTL"));
        m_pInverterBox->setCurrentIndex(1);
        m_pDebouncerBox->setValue(m_ioParam.p[line == LINE_GPIO0 ? IO_DEBOUNCER_G0 : IO_DEBOUNCER_ISO]);
        break;
    // An index outside the list, such as the -1 of a combo box without a selection, changes
    // nothing.
    default:
        break;
    }
}

void ObTriggerOptionDlg::setGpioMode(int mode) {
    // Input and output boxes are enabled in opposition: debouncer, activation and trigger delay
    // for an input, inverter and output mode for an output. Another mode leaves these five as they
    // are.
    if (mode == 0 || mode == 1) {
        const bool input = mode == 0;
        m_pDebouncerBox->setEnabled(input);
        m_pActivationBox->setEnabled(input);
        m_pTriggerDelayBox->setEnabled(input);
        m_pInverterBox->setEnabled(!input);
        m_pOutputModeBox->setEnabled(!input);
    }
    // The boxes that depend on the output mode all start disabled; for an input they stay so.
    m_pStrobeModeBox->setEnabled(false);
    m_pStrobeDelayBox->setEnabled(false);
    m_pStrobeDurationBox->setEnabled(false);
    m_pUserValueBox->setEnabled(false);
    if (m_pOutputModeBox->isEnabled()) setOutputMode(m_pOutputModeBox->currentIndex());
}

// The counter-active mode offers neither strobe nor user value, as frame-trigger wait and exposure
// active.
void ObTriggerOptionDlg::setOutputMode(int mode) {
    // An index outside the list leaves the four boxes as they were.
    if (mode < 0 || mode > OUT_TIMER) return;
    const bool strobe = mode == OUT_STROBE || mode == OUT_TIMER;
    m_pStrobeModeBox->setEnabled(strobe);
    m_pStrobeDelayBox->setEnabled(strobe);
    m_pStrobeDurationBox->setEnabled(strobe);
    m_pUserValueBox->setEnabled(mode == OUT_USER);
}

void ObTriggerOptionDlg::onLsComboIndexChanged(int index) {
    setLineSelect(index);
}

void ObTriggerOptionDlg::onGmComboIndexChanged(int index) {
    setGpioMode(index);
}

void ObTriggerOptionDlg::onOmComboIndexChanged(int index) {
    setOutputMode(index);
}

void ObTriggerOptionDlg::onAccept() {
    // Points into m_ioParam itself, so each line below changes the stored set directly. Disabled
    // boxes are read as well, with the value they show.
    int* p = m_ioParam.p;
    p[IO_LINE_SELECT] = m_pLineBox->currentIndex();
    p[IO_GPIO_MODE] = m_pGpioModeBox->currentIndex();
    p[IO_OUTPUT_INVERTER] = m_pInverterBox->currentIndex();
    p[IO_INPUT_ACTIVATION] = m_pActivationBox->currentIndex();
    // The output line has no debouncer: its box shows 0 and must not overwrite the input's time.
    if (p[IO_LINE_SELECT] == LINE_GPIO0)
        p[IO_DEBOUNCER_G0] = m_pDebouncerBox->value();
    else if (p[IO_LINE_SELECT] != LINE_ISOLATED_OUT)
        p[IO_DEBOUNCER_ISO] = m_pDebouncerBox->value();
    p[IO_TRIGGER_DELAY] = m_pTriggerDelayBox->value();
    p[IO_OUTPUT_MODE] = m_pOutputModeBox->currentIndex();
    p[IO_STROBE_DELAY_MODE] = m_pStrobeModeBox->currentIndex();
    p[IO_STROBE_DELAY] = m_pStrobeDelayBox->value();
    p[IO_STROBE_DURATION] = m_pStrobeDurationBox->value();
    p[IO_COUNTER_SOURCE] = m_pCounterSourceBox->currentIndex();
    p[IO_COUNTER_VALUE] = m_pCounterValueBox->value();
    p[IO_USER_VALUE] = m_pUserValueBox->value();
    p[IO_PWM_SOURCE] = m_pPwmSourceBox->currentIndex();
    // Comes last, so that whoever reacts to the accepted dialog finds the parameters complete.
    accept();
}
