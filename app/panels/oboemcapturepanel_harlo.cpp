/*
 * Builds the capture panel's focus, light, timed-capture and watermark controls, and turns what
 * the user does with them into signals, without driving the camera itself. The constructor builds
 * the widgets, fills them from the settings and starts a one-second timer; the destructor stops
 * the timer and writes the widgets' values back. Values reported from outside enter through the
 * setters, which bring sliders and labels in line. The start button checks the entered times,
 * flips the run state and emits it, and the getters then give the plan in seconds or captures,
 * with 0 for a limit that does not apply.
 */
#include "oboemcapturepanel_harlo.h"

#include "camera/obcamera.h"
#include "panels/obctrlpanel.h"
#include "panels/obpanelrows.h"
#include "panels/paneltext.h"
#include "shell/core/buildconst.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Defaults of a missing setting.
constexpr int kDefCapTime = 300;     // seconds
constexpr int kDefCapNumber = 10;    // captures
// Loaded as 24 hours and 0 minutes, which fits the hours box's range of 0 to 199.
constexpr int kDefTotalTime = 86400; // seconds
constexpr int kDefLightComp = 3;     // seconds

// QSettings cannot be copied, so the returned object is built directly in the caller's variable.
// The cleanup call has to come first, before the settings are opened.
QSettings store() {
    dropUndecodableNativeSettings();
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
}

// The box is created without a parent and gets one when its layout is attached to a widget. The
// range also guards later setValue calls: a stored number outside it is clamped rather than
// rejected.
QSpinBox* spinBox(int min, int max) {
    auto* b = new QSpinBox;
    b->setRange(min, max);
    return b;
}

QLabel* textLabel(const char* key, bool colon = false) {
    return new QLabel(colon ? panelText(key) + QLatin1Char(':') : panelText(key));
}

// A titled box inside the panel. The panel's own box style (no top margin, no border) reaches every box
// within it, which would draw the title over the first row: this one keeps room above for its title.
QGroupBox* titledBox(const char* key) {
    auto* box = new QGroupBox(panelText(key));
    // A sheet set on the box itself takes precedence over one inherited from the panel, which is
    // why the rule is placed here.
    box->setStyleSheet(
        QStringLiteral("QGroupBox{ margin-top: 1.4em; border: 1px solid rgb(200, 200, 200); "
                       "border-radius: 3px; }"
                       "QGroupBox::title{ subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
    return box;
}

} // namespace

// The order matters: initPanel creates the widgets through the two init overrides, loadCapParams
// writes into them, and the timer's showInfo reads them. m_pParent is set before all this because
// initNavBar uses it. The virtual calls made from here stop at this class, so a further subclass
// could not replace initGroupBox this way.
ObOemCapturePanel_HARLO::ObOemCapturePanel_HARLO(QWidget* owner)
    : ObOemCapturePanel(owner), m_pParent(owner) {
    initPanel();
    loadCapParams();
    startInfoTimer(true);
}

// The child widgets are destroyed only later, by the QWidget base destructor, so saveCapParams can
// still read them here.
ObOemCapturePanel_HARLO::~ObOemCapturePanel_HARLO() {
    startInfoTimer(false);
    saveCapParams();
}

void ObOemCapturePanel_HARLO::initNavBar() {
    makeNavBar(":/images/res.png", "ids_capres", m_pParent);
}

// Widgets are created without parents and handed over through the layouts. The connections come
// last, when every pointer they use is set. initPanel afterwards walks the finished box to link
// sliders with their labels, so all sliders must already be in their layouts on return.
void ObOemCapturePanel_HARLO::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    vbox->setContentsMargins(5, 5, 5, 5);
    vbox->setSpacing(5);
    vbox->addLayout(makeButtonRow());
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    addResolutionRows(grid, 5);
    vbox->addLayout(grid);

    // Focus: coarse and fine steps, range labels and the vertical slider.
    auto* focusBox = titledBox("ids_focus");
    auto* focusRow = new QHBoxLayout(focusBox);
    focusRow->setSpacing(5);
    focusRow->setContentsMargins(5, 5, 5, 5);
    auto* stepCol = new QVBoxLayout;
    const char* stepLabels[2] = {"IDD_CAMERAMOTOR.c", "IDD_CAMERAMOTOR.f"};
    for (int r = 0; r < 2; ++r) {
        auto* row = new QHBoxLayout;
        row->setSpacing(20);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(textLabel(stepLabels[r]), 3);
        for (int k = 0; k < 2; ++k) {
            auto* b = new QPushButton(k == 0 ? QStringLiteral("+") : QStringLiteral("-"));
            b->setFixedSize(28, 28);
            row->addWidget(b, 1);
            // Row r is coarse or fine and k is plus or minus, so r * 2 + k gives 0 coarse +, 1
            // coarse -, 2 fine +, 3 fine -. The connections below and focusStepButton() depend on
            // this order.
            m_pFocusBtn[r * 2 + k] = b;
        }
        stepCol->addLayout(row);
    }
    focusRow->addLayout(stepCol);
    focusRow->addStretch();
    auto* rangeCol = new QVBoxLayout;
    rangeCol->setContentsMargins(0, 0, 0, 0);
    m_pFocusMaxLabel = new QLabel;
    m_pFocusMinLabel = new QLabel;
    rangeCol->addWidget(m_pFocusMaxLabel);
    rangeCol->addStretch();
    rangeCol->addWidget(m_pFocusMinLabel);
    focusRow->addLayout(rangeCol);
    m_pFocusSlider = new QSlider(Qt::Vertical);
    focusRow->addWidget(m_pFocusSlider);
    vbox->addWidget(focusBox);

    // Light source.
    auto* lightBox = titledBox("ids_lightsource");
    auto* lightCol = new QVBoxLayout(lightBox);
    lightCol->setSpacing(5);
    lightCol->setContentsMargins(5, 5, 5, 5);
    auto* lightRow = new QHBoxLayout;
    lightRow->setContentsMargins(0, 0, 0, 0);
    m_pLightLabel = new QLabel(QStringLiteral("0"));
    lightRow->addWidget(textLabel("ids_off"));
    lightRow->addStretch();
    lightRow->addWidget(m_pLightLabel);
    lightRow->addStretch();
    lightRow->addWidget(textLabel("ids_high"));
    lightCol->addLayout(lightRow);
    m_pLightSlider = new QSlider(Qt::Horizontal);
    lightCol->addWidget(m_pLightSlider);
    vbox->addWidget(lightBox);

    // Timed capture.
    auto* timedBox = titledBox("ids_dspz");
    auto* timedCol = new QVBoxLayout(timedBox);
    timedCol->setSpacing(5);
    timedCol->setContentsMargins(5, 5, 5, 5);
    auto* tg = new QGridLayout;
    tg->setContentsMargins(0, 0, 0, 0);
    m_pIntervalMin = spinBox(0, 999);
    // 60 is accepted as well as 59: 0 min 60 s counts as 60 seconds, is saved as 60 and comes back
    // as 1 min 0 s.
    m_pIntervalSec = spinBox(0, 60);
    m_pNumber = spinBox(1, 9999);
    m_pHours = spinBox(0, 199);
    m_pMinutes = spinBox(0, 59);
    m_pLightCompBox = spinBox(1, 3600);
    const char* modeKeys[3] = {"ids_lp", "ids_capnum", "ids_captt"};
    // The index is the capture mode used throughout the class. The three buttons exclude one
    // another because they end up with the same parent, timedBox; moving one to another container
    // would break that.
    for (int m = 0; m < 3; ++m) m_pModeRadio[m] = new QRadioButton(panelText(modeKeys[m]));
    m_pLightComp = new QCheckBox(panelText("ids_capls"));
    // The grid has 14 columns: captions take 0 to 7, the first value 8 and 9, its unit 10, the
    // second value 11 and 12, its unit 13. A single value spans further, so that the last unit
    // still lines up in column 13.
    tg->addWidget(textLabel("ids_capspan"), 0, 0, 1, 8);
    tg->addWidget(m_pIntervalMin, 0, 8, 1, 2);
    tg->addWidget(textLabel("ids_ssmi"), 0, 10);
    tg->addWidget(m_pIntervalSec, 0, 11, 1, 2);
    tg->addWidget(textLabel("ids_ssec"), 0, 13);
    tg->addWidget(m_pModeRadio[0], 1, 0, 1, 8);
    tg->addWidget(m_pModeRadio[1], 2, 0, 1, 8);
    tg->addWidget(m_pNumber, 2, 8, 1, 6);
    tg->addWidget(m_pModeRadio[2], 3, 0, 1, 8);
    tg->addWidget(m_pHours, 3, 8, 1, 2);
    tg->addWidget(textLabel("ids_sshr"), 3, 10);
    tg->addWidget(m_pMinutes, 3, 11, 1, 2);
    tg->addWidget(textLabel("ids_ssmi"), 3, 13);
    tg->addWidget(m_pLightComp, 4, 0, 1, 8);
    tg->addWidget(m_pLightCompBox, 4, 8, 1, 5);
    tg->addWidget(textLabel("ids_ssec"), 4, 13);
    timedCol->addLayout(tg);
    m_pStartBtn =
        new QPushButton(QIcon(QStringLiteral(":/images/harlostart.svg")), panelText("ids_strtdspz"));
    m_pStartBtn->setFixedHeight(ICONBUTTONHEIGHT);
    timedCol->addWidget(m_pStartBtn);
    vbox->addWidget(timedBox);

    // Date, time and temperature, and what the watermark shows.
    auto* infoBox = new QGroupBox;
    auto* infoCol = new QVBoxLayout(infoBox);
    infoCol->setSpacing(5);
    infoCol->setContentsMargins(5, 5, 5, 5);
    const char* infoKeys[3] = {"ids_date", "ids_time", "ids_stemp"};
    auto* valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, 0, 0, 0);
    auto* checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(0, 0, 0, 0);
    // Index 0 is the date, 1 the time and 2 the temperature; showInfo, loadCapParams and
    // saveCapParams rely on the same order.
    for (int i = 0; i < 3; ++i) {
        m_pInfoLabel[i] = new QLabel;
        m_pInfoCheck[i] = new QCheckBox(panelText(infoKeys[i]));
        valueRow->addStretch();
        valueRow->addWidget(textLabel(infoKeys[i], true));
        valueRow->addWidget(m_pInfoLabel[i]);
        checkRow->addStretch();
        checkRow->addWidget(m_pInfoCheck[i]);
    }
    valueRow->addStretch();
    checkRow->addStretch();
    infoCol->addLayout(valueRow);
    infoCol->addWidget(textLabel("ids_watermark"));
    infoCol->addLayout(checkRow);
    vbox->addWidget(infoBox);

    m_pGroupBox->setLayout(vbox);

    connect(m_pFocusBtn[0], &QPushButton::clicked, this, &ObOemCapturePanel_HARLO::onCoarseAddCkbClicked);
    connect(m_pFocusBtn[1], &QPushButton::clicked, this, &ObOemCapturePanel_HARLO::onCoarseReduceCkbClicked);
    connect(m_pFocusBtn[2], &QPushButton::clicked, this, &ObOemCapturePanel_HARLO::onFineAddCkbClicked);
    connect(m_pFocusBtn[3], &QPushButton::clicked, this, &ObOemCapturePanel_HARLO::onFineReduceCkbClicked);
    // A drag moves the focus once, at its end; a key, the wheel or a click on the groove at once.
    connect(m_pFocusSlider, &QSlider::sliderReleased, this, &ObOemCapturePanel_HARLO::onFocusSliderReleased);
    connectUserMoves(m_pFocusSlider, this, [this](int) {
        if (!m_pFocusSlider->isSliderDown()) emitFocus();
    });
    connectUserMoves(m_pLightSlider, this, [this](int value) { onLightSliderMoved(value); });
    // clicked, unlike toggled, is not emitted by setChecked, so loading the settings or calling
    // setCapMode does not run these slots again.
    for (QRadioButton* r : m_pModeRadio)
        connect(r, &QRadioButton::clicked, this, &ObOemCapturePanel_HARLO::onCapModeRadioClicked);
    connect(m_pLightComp, &QCheckBox::clicked, this, &ObOemCapturePanel_HARLO::onCapCompCkbClicked);
    connect(m_pStartBtn, &QPushButton::clicked, this, &ObOemCapturePanel_HARLO::onCapBtnClicked);
    for (QCheckBox* c : m_pInfoCheck)
        connect(c, &QCheckBox::clicked, this, &ObOemCapturePanel_HARLO::onInfoCkbClicked);
}

// The slider runs the other way from the camera's focus value: the camera gets maximum - position.
void ObOemCapturePanel_HARLO::emitFocus() {
    // This undoes the mirroring in setFocusValue: with a range of 0 to 1000, a camera value of 300
    // puts the slider at 700, and 1000 - 700 sends 300 again.
    emit focusValueChanged(m_pFocusSlider->maximum() - m_pFocusSlider->value());
}

// setValue clamps at the ends of the range: with a maximum of 1000, a step of 10 from 995 stops at
// 1000 and sends 0. The signal goes out even if the slider could not move.
void ObOemCapturePanel_HARLO::stepFocus(int delta) {
    m_pFocusSlider->setValue(m_pFocusSlider->value() + delta);
    emitFocus();
}

void ObOemCapturePanel_HARLO::onCoarseAddCkbClicked() {
    // Plus moves the slider up by 10 and, since the scale is mirrored, lowers the value sent to
    // the camera by 10.
    stepFocus(kCoarseStep);
}

void ObOemCapturePanel_HARLO::onCoarseReduceCkbClicked() {
    stepFocus(-kCoarseStep);
}

void ObOemCapturePanel_HARLO::onFineAddCkbClicked() {
    stepFocus(kFineStep);
}

void ObOemCapturePanel_HARLO::onFineReduceCkbClicked() {
    stepFocus(-kFineStep);
}

void ObOemCapturePanel_HARLO::onFocusSliderReleased() {
    emitFocus();
}

void ObOemCapturePanel_HARLO::onLightSliderMoved(int value) {
    m_pLightLabel->setText(QString::number(value));
    emit lightValueChanged(value);
}

// The three radio buttons share this slot and sender() tells them apart. It works only when called
// through a signal: a direct call has no sender and would select mode 2.
void ObOemCapturePanel_HARLO::onCapModeRadioClicked() {
    const QObject* s = sender();
    setCapMode(s == m_pModeRadio[0] ? 0 : s == m_pModeRadio[1] ? 1 : 2);
}

void ObOemCapturePanel_HARLO::onCapCompCkbClicked() {
    if (auto* c = qobject_cast<QCheckBox*>(sender())) m_pLightCompBox->setEnabled(c->isChecked());
}

// One button both starts and stops. The first failed check supplies the message, and the method
// then returns with the run state unchanged and nothing emitted. For the light check, an interval
// of 10 s accepts 4 s of compensation (8 < 10) but refuses 5 s (10 >= 10).
void ObOemCapturePanel_HARLO::onCapBtnClicked() {
    const int interval = getCapTime();
    const char* error = nullptr;
    if (interval <= 0)
        error = "ids_capspanerr";
    else if (m_pModeRadio[2]->isChecked() && getCapTotalTime() <= 0)
        error = "ids_captterr";
    // The light goes on c seconds before each capture and off 2c seconds later: 2c must stay below
    // the interval.
    else if (!m_pModeRadio[2]->isChecked() && m_pLightComp->isChecked() && getLightCompTime() * 2 >= interval)
        error = "ids_capstless";
    if (error) {
        ObMessageBox box(this, panelText(error), ObMessageBox::Ok, ObMessageBox::Ok);
        box.display();
        return;
    }
    // The run state is the flag, not the button's text: two translations may read alike.
    const bool start = !m_bRunning;
    // The state changes before the signal goes out, so a receiver that confirms with the same
    // state hits the early return in setAutoCapStatus, and one that calls it with the opposite
    // state during the signal has the last word.
    setAutoCapStatus(start);
    emit startCapture(start);
}

// Refreshes at once, so that a changed check box does not wait for the next timer tick.
void ObOemCapturePanel_HARLO::onInfoCkbClicked() {
    showInfo();
}

void ObOemCapturePanel_HARLO::onInfoTimeout() {
    showInfo();
}

// Keeps the mode number, the checked button and the usable inputs in step. A value other than 1 or
// 2, such as a damaged setting, selects the first button, and getCapNum and getCapTotalTime then
// both return 0. An input is enabled only if its radio button is, so changing the mode while the
// controls are locked does not unlock it.
void ObOemCapturePanel_HARLO::setCapMode(int mode) {
    m_nCapMode = mode;
    if (mode == 2) {
        m_pModeRadio[2]->setChecked(true);
        m_pNumber->setEnabled(false);
        const bool on = m_pModeRadio[2]->isEnabled();
        m_pHours->setEnabled(on);
        m_pMinutes->setEnabled(on);
    } else if (mode == 1) {
        m_pModeRadio[1]->setChecked(true);
        m_pNumber->setEnabled(m_pModeRadio[1]->isEnabled());
        m_pHours->setEnabled(false);
        m_pMinutes->setEnabled(false);
    } else {
        m_pModeRadio[0]->setChecked(true);
        m_pNumber->setEnabled(false);
        m_pHours->setEnabled(false);
        m_pMinutes->setEnabled(false);
    }
}

int ObOemCapturePanel_HARLO::getCapTime() const {
    return m_pIntervalMin->value() * 60 + m_pIntervalSec->value();
}

// The box starts at 1, so 0 can only mean that the number of captures is not the limit.
int ObOemCapturePanel_HARLO::getCapNum() const {
    return m_nCapMode == 1 ? m_pNumber->value() : 0;
}

// In seconds: 1 h 30 min gives 5400. 0 stands for another mode, but also for mode 2 with both
// boxes at zero, which onCapBtnClicked refuses.
int ObOemCapturePanel_HARLO::getCapTotalTime() const {
    return m_nCapMode == 2 ? m_pHours->value() * 3600 + m_pMinutes->value() * 60 : 0;
}

// The box's minimum is 1, so 0 clearly means that compensation is off.
int ObOemCapturePanel_HARLO::getLightCompTime() const {
    return m_pLightComp->isChecked() ? m_pLightCompBox->value() : 0;
}

// Only 15 reaches this panel's own controls, while the base class gets every value. Inputs that
// depend on a choice are enabled only if that choice is checked too, so unlocking the panel does
// not open the number box in a mode that ignores it.
void ObOemCapturePanel_HARLO::enableUI(int what, bool enable) {
    if (what == 15) {
        for (QPushButton* b : m_pFocusBtn) b->setEnabled(enable);
        // The casts give the braced list a single element type, without which the loop would not
        // compile.
        for (QWidget* w : {static_cast<QWidget*>(m_pFocusSlider), static_cast<QWidget*>(m_pLightSlider),
                           static_cast<QWidget*>(m_pIntervalMin), static_cast<QWidget*>(m_pIntervalSec),
                           static_cast<QWidget*>(m_pModeRadio[0]), static_cast<QWidget*>(m_pModeRadio[1])})
            w->setEnabled(enable);
        m_pNumber->setEnabled(enable && m_pModeRadio[1]->isChecked());
        const bool total = m_pModeRadio[2]->isChecked();
        m_pModeRadio[2]->setEnabled(enable);
        m_pHours->setEnabled(enable && total);
        m_pMinutes->setEnabled(enable && total);
        m_pLightComp->setEnabled(enable);
        m_pLightCompBox->setEnabled(enable && m_pLightComp->isChecked());
        m_pStartBtn->setEnabled(enable);
        for (QCheckBox* c : m_pInfoCheck) c->setEnabled(enable);
    }
    ObCapturePanel::enableUI(what, enable);
}

void ObOemCapturePanel_HARLO::setFocusValue(int value, int min, int max) {
    // The range is set first because the next line uses the new maximum and setValue clamps to the
    // current range. A call with both limits 0 keeps the present range.
    if (min != 0 || max != 0) m_pFocusSlider->setRange(min, max);
    m_pFocusSlider->setValue(m_pFocusSlider->maximum() - value);
    m_pFocusMaxLabel->setText(QString::number(max));
    m_pFocusMinLabel->setText(QString::number(min));
}

void ObOemCapturePanel_HARLO::setLightSourceValue(int value, int min, int max) {
    // An empty or reversed range is ignored, which also keeps std::clamp below within its
    // precondition that min is not above max.
    if (max <= min) return;
    // Negative means that no level was stored, so the camera's own value is adopted and nothing is
    // sent back.
    if (m_nLightVal < 0) {
        m_nLightVal = value;
    } else {
        // The level saved in the settings wins over the camera's, within the camera's range.
        m_nLightVal = std::clamp(m_nLightVal, min, max);
        // With 80 stored, a range of 0 to 50 and the camera at 30, the level becomes 50 and is
        // sent, as it differs from 30.
        if (m_nLightVal != value) emit lightValueChanged(m_nLightVal);
    }
    m_pLightLabel->setText(QString::number(m_nLightVal));
    // The range precedes the value: a new QSlider spans 0 to 99 and would cut a level of 150 to
    // 99.
    m_pLightSlider->setRange(min, max);
    m_pLightSlider->setValue(m_nLightVal);
}

void ObOemCapturePanel_HARLO::setAutoCapStatus(const bool& running) {
    if (m_bRunning == running) return;
    m_bRunning = running;
    // This also disables the start button, so the next line must follow it: during a run that
    // button is the way to stop.
    enableUI(15, !running);
    m_pStartBtn->setEnabled(true);
    m_pStartBtn->setText(panelText(running ? "ids_stopdspz" : "ids_strtdspz"));
    m_pStartBtn->setIcon(QIcon(running ? QStringLiteral(":/images/harlostop.svg")
                                       : QStringLiteral(":/images/harlostart.svg")));
}

void ObOemCapturePanel_HARLO::showInfo() {
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd"));
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"));
    // Stays empty when the owner is not the hub or has no camera; date and time are still shown.
    QString temp;
    // The owner is the hub only in the application; a checked cast keeps other owners harmless.
    if (auto* hub = qobject_cast<ObCtrlPanel*>(m_pParent))
        if (ObCamera* cam = hub->camera()) temp = cam->tempInfo(false);
    const QString values[3] = {date, time, temp};
    QString watermark;
    for (int i = 0; i < 3; ++i) {
        m_pInfoLabel[i]->setText(values[i]);
        if (!m_pInfoCheck[i]->isChecked()) continue;
        // The space goes in only between parts: date and temperature give "date temperature", with
        // no leading space.
        if (!watermark.isEmpty()) watermark += QLatin1Char(' ');
        watermark += values[i];
    }
    // Emitted on every call, even with an empty text, so that unchecking the last box reaches the
    // receivers too.
    emit showWatermark(watermark);
}

// Starting twice reuses the one timer and merely restarts its second. Stopping deletes it
// immediately and clears the pointer, so infoTimer() is null while stopped; for that reason do not
// stop it from within its own timeout slot.
void ObOemCapturePanel_HARLO::startInfoTimer(bool on) {
    if (on) {
        if (!m_pInfoTimer) {
            m_pInfoTimer = new QTimer(this);
            m_pInfoTimer->setInterval(1000);
            connect(m_pInfoTimer, &QTimer::timeout, this, &ObOemCapturePanel_HARLO::onInfoTimeout);
        }
        m_pInfoTimer->start();
    } else if (m_pInfoTimer) {
        m_pInfoTimer->stop();
        delete m_pInfoTimer;
        m_pInfoTimer = nullptr;
    }
}

// Needs the widgets from initGroupBox. The interval is split for the two boxes: 300 becomes 5 min
// 0 s, and 90 becomes 1 min 30 s.
void ObOemCapturePanel_HARLO::loadCapParams() {
    QSettings s = store();
    const int capTime = s.value(QStringLiteral("OemCaptureTime"), kDefCapTime).toInt();
    m_pIntervalMin->setValue(capTime / 60);
    m_pIntervalSec->setValue(capTime % 60);
    m_pNumber->setValue(s.value(QStringLiteral("OemCaptureNumber"), kDefCapNumber).toInt());
    const int total = s.value(QStringLiteral("OemCaptureTotalTime"), kDefTotalTime).toInt();
    m_pHours->setValue(total / 3600);
    // Evaluated from left to right: 5400 % 3600 is 1800, and 1800 / 60 gives 30 minutes beside the
    // 1 hour above. Leftover seconds are dropped.
    m_pMinutes->setValue(total % 3600 / 60);
    m_pLightCompBox->setValue(s.value(QStringLiteral("OemCaptureLightComp"), kDefLightComp).toInt());
    const char* infoKeys[3] = {"OemCaptureWatermarkDate", "OemCaptureWatermarkTime",
                               "OemCaptureWatermarkTemp"};
    for (int i = 0; i < 3; ++i)
        m_pInfoCheck[i]->setChecked(s.value(QString::fromUtf8(infoKeys[i]), false).toBool());
    setCapMode(s.value(QStringLiteral("OemCaptureMode"), 0).toInt());
    m_pLightComp->setChecked(s.value(QStringLiteral("OemCaptureLight"), 0).toInt() != 0);
    // Only remembered here, since the light range is not known yet; setLightSourceValue applies it
    // once a valid range arrives.
    m_nLightVal = s.value(QStringLiteral("OemCaptureLightVal"), -1).toInt();
}

void ObOemCapturePanel_HARLO::saveCapParams() {
    QSettings s = store();
    s.setValue(QStringLiteral("OemCaptureTime"), getCapTime());
    // Read from the box, not through getCapNum, which returns 0 in the other modes and would lose
    // the entered number. The total time and light compensation below bypass their getters for the
    // same reason.
    s.setValue(QStringLiteral("OemCaptureNumber"), m_pNumber->value());
    s.setValue(QStringLiteral("OemCaptureTotalTime"), m_pHours->value() * 3600 + m_pMinutes->value() * 60);
    s.setValue(QStringLiteral("OemCaptureLightComp"), m_pLightCompBox->value());
    s.setValue(QStringLiteral("OemCaptureWatermarkDate"), m_pInfoCheck[0]->isChecked());
    s.setValue(QStringLiteral("OemCaptureWatermarkTime"), m_pInfoCheck[1]->isChecked());
    s.setValue(QStringLiteral("OemCaptureWatermarkTemp"), m_pInfoCheck[2]->isChecked());
    // Taken from the buttons rather than m_nCapMode, so an out-of-range mode that was loaded is
    // written back as 0.
    s.setValue(QStringLiteral("OemCaptureMode"), m_pModeRadio[0]->isChecked()   ? 0
                                                 : m_pModeRadio[1]->isChecked() ? 1
                                                                                : 2);
    s.setValue(QStringLiteral("OemCaptureLight"), m_pLightComp->isChecked() ? 1 : 0);
    s.setValue(QStringLiteral("OemCaptureLightVal"), m_pLightSlider->value());
}
