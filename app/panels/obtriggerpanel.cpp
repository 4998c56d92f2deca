/*
 * Builds the capture controls of trigger cameras and turns their changes into the signals the base
 * panel declares. Video and trigger mode share the panel: setVideoModeOn switches between their
 * two groups, and enableUI follows whichever radio button is checked. The source list decides
 * which trigger controls can be used, through the software mark on its entries and, with IO
 * control, through fixed positions. Setters called by the program mostly pass through the same
 * widget signals as the user's input; the trigger time boxes, the exposure time slider and the
 * filling of the lists are kept apart from that.
 */
#include "obtriggerpanel.h"

#include "panels/obpanelrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <zecam.h>

namespace {

// The list-entry data that marks the software source.
constexpr int kSoftwareRole = Qt::UserRole + 1;
// IO-control list positions with their own rules: the pulse-width input takes no trigger time, the
// counter output no count.
constexpr int kIoCounter = 3;
// Both positions index kIoSources and hold in the list only because fillSources adds those entries
// first and in order; reordering the array means changing them too.
constexpr int kIoPulseWidth = 4;

// With IO control these take list positions 0 to 4, so a software entry added after them stands at
// 5.
const char* const kIoSources[] = {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco",
                                  "ids_ioctrlpw"};

} // namespace

// initPanel runs here rather than in the base constructor, so virtual calls reach this class's
// overrides, and the null initializers of the widget pointers have already run and cannot wipe
// what the set-up stores.
ObTriggerPanel::ObTriggerPanel(QWidget* parent) : ObCapturePanel(parent) {
    m_bTriggering = false;
    m_bIOControl = false;
    initPanel();
}

void ObTriggerPanel::initNavBar() {
    makeNavBar(":/images/res.png", "ids_capres", m_pHubWidget);
}

// Signals are connected at the end, after ranges, default values and list entries are in place, so
// building the panel reports nothing.
void ObTriggerPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    vbox->setContentsMargins(5, 5, 5, 5);
    vbox->setSpacing(5);
    vbox->addLayout(makeButtonRow());

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    addResolutionRows(grid, 7);
    m_pFormatBox = new QComboBox;
    grid->addWidget(new QLabel(panelText("ids_format") + QLatin1Char(':')), 2, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_pFormatBox, 2, 1, 1, 7);
    m_pGainCaption = new QLabel(panelText("ids_gain"));
    m_pGainValue = new QLabel(QStringLiteral("1.00"));
    m_pGainSlider = new QSlider(Qt::Horizontal);
    m_pGainSlider->setMaximumHeight(16);
    addSliderRows(grid, 3, m_pGainCaption, m_pGainValue, m_pGainSlider);
    vbox->addLayout(grid);

    m_pVideoBtn = new QRadioButton(panelText("ids_vm"));
    // Both radio buttons become direct children of the group box when its layout is set, which
    // makes them exclude each other without a button group.
    m_pVideoBtn->setChecked(true);
    vbox->addWidget(m_pVideoBtn);

    m_pExpGroup = new QGroupBox;
    auto* expGrid = new QGridLayout;
    m_pAEBox = new QCheckBox(panelText("ids_autoe"));
    expGrid->addWidget(m_pAEBox, 0, 0, 1, 8, Qt::AlignLeft);
    m_pTargetSlider = makeValueSlider(16, 220, 120);
    // The text is written by hand to match the slider's start value, since valueChanged is not
    // connected yet and would not fill it.
    m_pTargetValue = new QLabel(QStringLiteral("120"));
    addSliderRows(expGrid, 2, new QLabel(panelText("ids_expta")), m_pTargetValue, m_pTargetSlider);
    m_pExpTimeBtn = new QPushButton(QStringLiteral("10ms"));
    m_pExpTimeBtn->setFlat(true);
    m_pExpTimeBtn->setStyleSheet(QStringLiteral("QPushButton{text-align:right;background:transparent;}"
                                                "QPushButton:hover{border:1px solid light gray;}"));
    m_pExpTimeSlider = new QSlider(Qt::Horizontal);
    m_pExpTimeSlider->setMaximumHeight(16);
    expGrid->addWidget(new QLabel(panelText("ids_expti")), 4, 0, Qt::AlignLeft);
    expGrid->addWidget(m_pExpTimeBtn, 4, 7, Qt::AlignRight);
    expGrid->addWidget(m_pExpTimeSlider, 5, 0, 1, 8);
    m_pExpGroup->setLayout(expGrid);
    vbox->addWidget(m_pExpGroup);

    m_pTriggerBtn = new QRadioButton(panelText("ids_tr"));
    vbox->addWidget(m_pTriggerBtn);

    m_pTriggerGroup = new QGroupBox;
    auto* trgGrid = new QGridLayout;
    m_pSourceBox = new QComboBox;
    // The source names are long: the closed list shows as much as the dock's width leaves.
    m_pSourceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pSourceBox->setMinimumContentsLength(4);
    trgGrid->addWidget(new QLabel(panelText("ids_trgs")), 0, 0, 1, 2, Qt::AlignLeft);
    trgGrid->addWidget(m_pSourceBox, 0, 2);
    trgGrid->addWidget(new QLabel(panelText("ids_expti")), 1, 0, 1, 3, Qt::AlignLeft);
    auto* timeGrid = new QGridLayout;
    const QString units[4] = {QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("ms"),
                              panelText("ids_us")};
    // Upper limits for minutes, seconds, milliseconds and microseconds. Seconds go up to 99, so 0
    // m 90 s can be entered and means the same as 1 m 30 s.
    const int maxima[4] = {99, 99, 999, 999};
    for (int i = 0; i < 4; ++i) {
        m_pTimeBoxes[i] = new QSpinBox;
        m_pTimeBoxes[i]->setRange(0, maxima[i]);
        timeGrid->addWidget(new QLabel(units[i]), 0, 3 * i, 1, 3, Qt::AlignHCenter);
        timeGrid->addWidget(m_pTimeBoxes[i], 1, 3 * i, 1, 3);
    }
    trgGrid->addLayout(timeGrid, 2, 0, 1, 3, Qt::AlignHCenter);
    m_pSingleBtn = new QPushButton(panelText("ids_si"));
    m_pLoopBtn = new QPushButton(panelText("ids_lp"));
    m_pSeqBtn = new QPushButton(panelText("ids_sq"));
    m_pCountBox = new QSpinBox;
    m_pCountBox->setRange(1, 65534);
    m_pOptionBtn = new QPushButton(panelText("ids_option"));
    trgGrid->addWidget(m_pSingleBtn, 3, 0, Qt::AlignLeft);
    trgGrid->addWidget(m_pLoopBtn, 3, 2, Qt::AlignRight);
    trgGrid->addWidget(m_pSeqBtn, 4, 0, Qt::AlignLeft);
    trgGrid->addWidget(m_pCountBox, 4, 1, Qt::AlignLeft);
    trgGrid->addWidget(m_pOptionBtn, 4, 2, Qt::AlignRight);
    m_pTriggerGroup->setLayout(trgGrid);
    vbox->addWidget(m_pTriggerGroup);
    m_pGroupBox->setLayout(vbox);

    // The source list starts with every source and is connected only by initTriggerSource.
    for (const char* key : kIoSources) addSource(key, false);
    // Added last, so until initTriggerSource rebuilds the list the software source stands at
    // position 5.
    addSource("ids_sw", true);

    connect(m_pFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObCapturePanel::curFormatIndexChanged);
    connect(m_pGainSlider, &QSlider::valueChanged, this, &ObTriggerPanel::onExpGainValueChanged);
    connect(m_pTargetSlider, &QSlider::valueChanged, this, &ObTriggerPanel::onExpTgtValueChanged);
    connect(m_pAEBox, &QCheckBox::stateChanged, this, &ObCapturePanel::aexpStateChanged);
    connectUserMoves(m_pExpTimeSlider, this, [this](int value) { onExpTimeValueChanged(value); });
    connect(m_pExpTimeSlider, &QSlider::sliderReleased, this, &ObCapturePanel::expTimeSliderReleased);
    connect(m_pExpTimeBtn, &QPushButton::clicked, this, &ObCapturePanel::valueExpTimeEdit);
    // clicked comes from the user only, not from setChecked, so the setChecked calls in
    // setVideoModeOn do not run these slots again.
    connect(m_pVideoBtn, &QRadioButton::clicked, this, &ObTriggerPanel::onVideoModeClicked);
    connect(m_pTriggerBtn, &QRadioButton::clicked, this, &ObTriggerPanel::onTriggerModeClicked);
    for (QSpinBox* box : m_pTimeBoxes)
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &ObTriggerPanel::onTriggerTimeChanged);
    // The three trigger buttons act on pressed, so a run starts or stops when the mouse button
    // goes down, not on its release.
    connect(m_pSingleBtn, &QPushButton::pressed, this, &ObTriggerPanel::onBtnSingleClicked);
    connect(m_pSeqBtn, &QPushButton::pressed, this, &ObTriggerPanel::onBtnSeqClicked);
    connect(m_pLoopBtn, &QPushButton::pressed, this, &ObTriggerPanel::onBtnLoopClicked);
    connect(m_pOptionBtn, &QPushButton::clicked, this, &ObCapturePanel::btnOptionClicked);
    connect(m_pCountBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ObCapturePanel::triggerNumberChange);
}

void ObTriggerPanel::hideStatusChanged() {
    emit expPanelHideStatusChanged(1);
}

// The mark goes on the entry just appended, at count - 1. Software handling depends on this mark
// and not on text or position, because the position differs between the two layouts of
// fillSources.
void ObTriggerPanel::addSource(const char* key, bool software) {
    m_pSourceBox->addItem(panelText(key));
    m_pSourceBox->setItemData(m_pSourceBox->count() - 1, software, kSoftwareRole);
}

// An index outside the list, such as the -1 of an empty box, counts as not software.
bool ObTriggerPanel::isSoftwareSource(int index) const {
    return index >= 0 && index < m_pSourceBox->count() &&
           m_pSourceBox->itemData(index, kSoftwareRole).toBool();
}

void ObTriggerPanel::initComBox() {
    ObCapturePanel::initComBox();
    // The box's signal is not blocked here, so dropping a selected format also reports index -1
    // through curFormatIndexChanged.
    m_pFormatBox->setCurrentIndex(-1);
}

void ObTriggerPanel::clearComBox() {
    ObCapturePanel::clearComBox();
    m_pFormatBox->clear();
}

void ObTriggerPanel::enableUI(int mode, bool enable) {
    switch (mode) {
    case 4:
        m_pVideoBtn->setEnabled(enable);
        m_pTriggerBtn->setEnabled(enable);
        // Turning the modes on must not open both groups: in trigger mode, enable = true gives the
        // trigger group only and leaves the exposure group off.
        m_pExpGroup->setEnabled(enable && !m_pTriggerBtn->isChecked());
        m_pTriggerGroup->setEnabled(enable && m_pTriggerBtn->isChecked());
        break;
    case 6:
        m_pTargetSlider->setEnabled(enable);
        break;
    case 7:
        m_pExpTimeSlider->setEnabled(enable);
        // The slider follows enable alone, while the button, which opens the editing of the time,
        // also needs m_bExpTimeEditable.
        m_pExpTimeBtn->setEnabled(enable && m_bExpTimeEditable);
        break;
    case 8:
        m_pGainSlider->setEnabled(enable);
        break;
    case 11:
        m_pSingleBtn->setEnabled(enable);
        break;
    case 12:
        m_pLoopBtn->setEnabled(enable);
        break;
    case 13:
        m_pSeqBtn->setEnabled(enable);
        break;
    case 16:
        m_pFormatBox->setEnabled(enable);
        break;
    default:
        break;
    }
    // The base gets every mode, including those handled above, since modes 0 to 3 have no case
    // here.
    ObCapturePanel::enableUI(mode, enable);
}

void ObTriggerPanel::initFormatComBox() {
    m_pFormatBox->setCurrentIndex(-1);
}

void ObTriggerPanel::clearFormatComBox() {
    m_pFormatBox->clear();
}

void ObTriggerPanel::appendFormat(const QString& text) {
    // The first item added to an empty combo box becomes the current one. Without the block,
    // filling the list would report that as a format choice.
    m_pFormatBox->blockSignals(true);
    m_pFormatBox->addItem(text);
    m_pFormatBox->blockSignals(false);
}

void ObTriggerPanel::setFormatBoxIndex(int index) {
    m_pFormatBox->setCurrentIndex(index);
}

// Automatic exposure leaves only the target adjustable; manual exposure leaves time and gain. If
// the state changes, setChecked also sends aexpStateChanged, before the sliders are switched.
void ObTriggerPanel::setAutoExp(bool on) {
    m_pAEBox->setChecked(on);
    enableUI(7, !on);
    enableUI(8, !on);
    enableUI(6, on);
}

bool ObTriggerPanel::isAutoExp() {
    return m_pAEBox->isChecked();
}

bool ObTriggerPanel::isTriggerMode() const {
    return m_pTriggerBtn->isChecked();
}

void ObTriggerPanel::setExpTgtValue(int value, int min, int max) {
    // Passing 0 for both limits keeps the present range. The range must be set before the value,
    // because the slider clamps a value to the range it has at that moment.
    if (min || max) m_pTargetSlider->setRange(min, max);
    m_pTargetSlider->setValue(value);
}

void ObTriggerPanel::setExpGainValue(int value, int min, int max) {
    if (min || max) m_pGainSlider->setRange(min, max);
    m_pGainSlider->setValue(value);
}

void ObTriggerPanel::setExpTimeValue(int position, int min, int max) {
    if (min || max) m_pExpTimeSlider->setRange(min, max);
    // A difference of one step is ignored: with the slider at 500, position 501 leaves it there
    // and 502 moves it. The subtraction is done in long long, so distant int values cannot
    // overflow.
    if (qAbs(static_cast<long long>(position) - m_pExpTimeSlider->value()) > 1)
        m_pExpTimeSlider->setValue(position);
}

void ObTriggerPanel::setExpTgtLabel(int value) {
    m_pTargetValue->setText(QString::number(value));
}

void ObTriggerPanel::setExpTimeLabel(unsigned int us) {
    m_pExpTimeBtn->setText(expTimeText(us));
}

void ObTriggerPanel::setExpGainLabel(int gain) {
    // gain is in hundredths and is shown with one decimal: 250 gives 2.5.
    m_pGainValue->setText(QStringLiteral("%1").arg(gain / 100.0, 2, 'f', 1));
}

void ObTriggerPanel::enableTriggerPanel(bool enable, const CameraParam& param) {
    // The source is taken from the camera's parameter, not from the list, whose selection may not
    // have been set to it yet.
    const bool soft = isSoftwareSource(static_cast<int>(param[PARAM_TRIGGER_SOURCE].val));
    m_pVideoBtn->setEnabled(enable);
    m_pTriggerBtn->setEnabled(enable);
    m_pSingleBtn->setEnabled(enable && soft);
    m_pLoopBtn->setEnabled(enable && soft);
    m_pSeqBtn->setEnabled(enable);
    m_pOptionBtn->setEnabled(enable);
    m_pSourceBox->setEnabled(enable && param[PARAM_TRIGGER_SOURCE].flag);
    m_pCountBox->setEnabled(enable);
    // Kept even when the panel is being disabled, because onTriggerSourceChanged needs it later to
    // decide which time boxes to open again.
    m_llTriggerTimeMax = param[PARAM_TRIGGER_EXP].max;
    enableTriggerTimeSpinbox(enable ? m_llTriggerTimeMax : 0);
    update();
}

// Serves both the user's clicks and calls from the program, and emits captureModeChanged each
// time, even if the mode was already the one asked for.
void ObTriggerPanel::setVideoModeOn(bool video) {
    const bool soft = isSoftwareSource(m_pSourceBox->currentIndex());
    // When video is false, Qt refuses to uncheck the checked button of an exclusive pair; checking
    // the trigger button on the next line is what clears it.
    m_pVideoBtn->setChecked(video);
    m_pTriggerBtn->setChecked(!video);
    m_pSingleBtn->setEnabled(soft);
    m_pLoopBtn->setEnabled(soft);
    m_pExpGroup->setEnabled(video);
    m_pTriggerGroup->setEnabled(!video);
    // In video mode automatic exposure owns the gain; in trigger mode the slider stays open
    // whatever the check box says. onExpGainValueChanged reports under the same condition.
    m_pGainSlider->setEnabled(video ? !isAutoExp() : true);
    emit captureModeChanged(video);
}

// Resets all three captions, since the panel does not record which button started the run. The
// flag is cleared before the signal goes out, so a directly connected receiver already finds the
// panel idle.
void ObTriggerPanel::triggerDone() {
    m_bTriggering = false;
    m_pSingleBtn->setText(panelText("ids_si"));
    m_pSeqBtn->setText(panelText("ids_sq"));
    m_pLoopBtn->setText(panelText("ids_lp"));
    emit trigger(TRIGGER_STOP);
}

void ObTriggerPanel::setTriggerTimeValue(long long time, long maximum) {
    m_llTriggerTimeMax = maximum;
    enableTriggerTimeSpinbox(maximum);
    unsigned parts[4] = {};
    // The four parts are in box order: 90500020 us becomes 1 m, 30 s, 500 ms and 20 us. A negative
    // time counts as 0.
    formatTime(static_cast<unsigned long long>(qMax(0LL, time)), parts[0], parts[1], parts[2], parts[3]);
    for (int i = 0; i < 4; ++i) {
        const bool was = m_pTimeBoxes[i]->blockSignals(true);
        // Capping at 999 keeps a large unsigned part from turning negative in the cast to int; the
        // box then applies its own limit, 99 for minutes and seconds.
        m_pTimeBoxes[i]->setValue(static_cast<int>(qMin(parts[i], 999u)));
        m_pTimeBoxes[i]->blockSignals(was);
    }
}

void ObTriggerPanel::enableTriggerTimeSpinbox(long long maximum) {
    for (QSpinBox* box : m_pTimeBoxes) box->setEnabled(true);
    unsigned parts[4] = {};
    formatTime(static_cast<unsigned long long>(qMax(0LL, maximum)), parts[0], parts[1], parts[2], parts[3]);
    // Stops at the first unit that is not zero, so smaller units stay enabled even if their own
    // part is 0. A maximum of 5000000 us disables minutes only.
    for (int i = 0; i < 4 && parts[i] == 0; ++i) m_pTimeBoxes[i]->setEnabled(false);
}

// Reads m_bIOControl, which must be set first. The order matters: with IO control the hardware
// inputs come first to match kIoCounter and kIoPulseWidth; without it software precedes the
// external trigger.
void ObTriggerPanel::fillSources(unsigned int flags) {
    if (m_bIOControl) {
        if (flags & ZECAM_MODEL_TRIGGER_EXT)
            for (const char* key : kIoSources) addSource(key, false);
        if (flags & ZECAM_MODEL_TRIGGER_SOFT) addSource("ids_sw", true);
    } else {
        if (flags & ZECAM_MODEL_TRIGGER_SOFT) addSource("ids_sw", true);
        if (flags & ZECAM_MODEL_TRIGGER_EXT) addSource("ids_extrigger", false);
    }
}

void ObTriggerPanel::initTriggerSource(unsigned int flags, unsigned int ioControl) {
    m_bIOControl = ioControl != 0;
    // Clearing and refilling change the current index, which would otherwise be reported as a
    // source change. Disconnecting first also keeps repeated calls from stacking up connections,
    // which would run the slot several times per change.
    disconnect(m_pSourceBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &ObTriggerPanel::onTriggerSourceChanged);
    m_pSourceBox->clear();
    fillSources(flags);
    // With a single source, or none, there is nothing to choose.
    m_pSourceBox->setEnabled(m_pSourceBox->count() > 1);
    connect(m_pSourceBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObTriggerPanel::onTriggerSourceChanged);
}

// The signal is not blocked: once initTriggerSource has connected the list, a new index runs
// onTriggerSourceChanged, which adjusts the trigger controls and emits triggerSourceChange.
void ObTriggerPanel::setTriggerSourceValue(int index, bool enable) {
    m_pSourceBox->setCurrentIndex(index);
    m_pSourceBox->setEnabled(enable);
}

void ObTriggerPanel::setTriggerNumberValue(int count, bool enable) {
    // The box clamps to 1 to 65534, and a value that differs from the shown one is reported
    // through triggerNumberChange.
    m_pCountBox->setValue(count);
    m_pCountBox->setEnabled(enable);
}

int ObTriggerPanel::getExpTimeSliderPos() const {
    return m_pExpTimeSlider->sliderPosition();
}

int ObTriggerPanel::getExpGainSliderPos() const {
    return m_pGainSlider->sliderPosition();
}

// Inverse of the split in setTriggerTimeValue: 1 m 30 s 500 ms 20 us gives 90500020. The full
// boxes reach 6039999999 us, beyond 32 bits, hence the ULL factors.
unsigned long long ObTriggerPanel::getTriggerTimeValue() const {
    return m_pTimeBoxes[0]->value() * 60000000ULL + m_pTimeBoxes[1]->value() * 1000000ULL +
           m_pTimeBoxes[2]->value() * 1000ULL + static_cast<unsigned long long>(m_pTimeBoxes[3]->value());
}

void ObTriggerPanel::showGain(bool visible) {
    m_pGainSlider->setVisible(visible);
    m_pGainCaption->setVisible(visible);
    m_pGainValue->setVisible(visible);
}

// The label follows every change, but the value is reported only while automatic exposure uses it.
void ObTriggerPanel::onExpTgtValueChanged(int value) {
    if (isAutoExp()) emit expTgtValueChanged(value);
    setExpTgtLabel(value);
}

void ObTriggerPanel::onExpTimeValueChanged(int value) {
    // The user's moves only (see connectUserMoves): a time the program shows is not sent back.
    if (!isAutoExp()) emit expTimeValueChanged(value);
}

void ObTriggerPanel::onExpGainValueChanged(int value) {
    if (!isAutoExp() || isTriggerMode()) emit expGainValueChanged(value);
}

void ObTriggerPanel::onVideoModeClicked(bool) {
    setVideoModeOn(true);
}

void ObTriggerPanel::onTriggerModeClicked(bool) {
    setVideoModeOn(false);
}

void ObTriggerPanel::onTriggerSourceChanged(int index) {
    const bool soft = isSoftwareSource(index);
    m_pSingleBtn->setEnabled(soft);
    m_pLoopBtn->setEnabled(soft);
    m_pSeqBtn->setEnabled(soft);
    // The fixed positions mean something only with IO control; without it an index is never
    // treated as counter or pulse width.
    const bool timeAllowed = !(m_bIOControl && index == kIoPulseWidth);
    for (QSpinBox* box : m_pTimeBoxes) box->setEnabled(timeAllowed);
    if (timeAllowed) enableTriggerTimeSpinbox(m_llTriggerTimeMax);
    // The counter entry (3) keeps its time boxes but loses the count; the pulse-width entry (4)
    // loses both.
    m_pCountBox->setEnabled(timeAllowed && !(m_bIOControl && index == kIoCounter));
    emit triggerSourceChange(index);
}

// A change in one box reports the sum of all four, so the receiver always gets a complete time.
void ObTriggerPanel::onTriggerTimeChanged(int) {
    emit triggerTimeChange(getTriggerTimeValue());
}

// One flag serves all three buttons, so a press during a run sends TRIGGER_STOP whichever type
// started it. The run may also end through triggerDone, which clears the same flag.
void ObTriggerPanel::toggleTrigger(QPushButton* button, const char* idleKey, eTriggerType type) {
    if (!m_bTriggering) {
        button->setText(panelText("ids_stop"));
        emit trigger(type);
        m_bTriggering = true;
    } else {
        button->setText(panelText(idleKey));
        emit trigger(TRIGGER_STOP);
        m_bTriggering = false;
    }
}

void ObTriggerPanel::onBtnSingleClicked() {
    toggleTrigger(m_pSingleBtn, "ids_si", TRIGGER_SINGLE);
}

void ObTriggerPanel::onBtnLoopClicked() {
    toggleTrigger(m_pLoopBtn, "ids_lp", TRIGGER_LOOP);
}

void ObTriggerPanel::onBtnSeqClicked() {
    // enableTriggerPanel enables this button without looking at the source, so a press with a
    // hardware source has to be dropped here.
    if (!isSoftwareSource(m_pSourceBox->currentIndex())) return;
    toggleTrigger(m_pSeqBtn, "ids_sq", TRIGGER_SEQUENCE);
}
