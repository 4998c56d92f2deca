/*
 * Shows the XY stage's parameters and motion buttons, and owns the driver that talks to the stage
 * from a second thread. Edits, button clicks and jog steps leave as signals queued to the driver,
 * and its readings come back the same way, so neither side calls into the other's thread while
 * both run. setupControl replaces the driver and posts the opening; the answer arrives in
 * onInitFinished, which either unlocks the page and asks for all parameters or removes the driver
 * again. A reset or homing locks the page until the driver reports the end of a move or the user
 * presses Stop.
 */
#include "obxycontrolpanel.h"
#include "obxycontrol.h"
#include "obxyjogpad.h"
#include "rangespinbox.h"

#include "camera/oblibloader.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/threadhandoff.h"
#include "shell/core/utils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace {
const char* const kAxisPrefix[2] = {"X ", "Y "};

struct KeyRow {
    Qt::Key key;
    Axis axis;
    int dir;
};
// Up and Right count as +1, Down and Left as -1; the driver's onStepMove rejects other directions.
const KeyRow kKeys[] = {
    {Qt::Key_Up, AXIS_Y, +1},
    {Qt::Key_Down, AXIS_Y, -1},
    {Qt::Key_Left, AXIS_X, -1},
    {Qt::Key_Right, AXIS_X, +1},
};

// Clears just the editable flag, so the cell can still be selected. The caller passes the item to
// the table, which then owns it.
QTableWidgetItem* fixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}
} // namespace

ObXYControlPanel::ObXYControlPanel(QWidget* parent) : QWidget(parent) {
    installEventFilter(this);
    // The widgets must exist before a driver does, since its replies are written into the editors
    // and buttons made here.
    initPanel();
    setupControl();
}

ObXYControlPanel::~ObXYControlPanel() {
    disconnectDescendants(this); // a focused step editor reports editingFinished as the page closes
    destroyControl();
}

void ObXYControlPanel::initPanel() {
    auto* layout = new QVBoxLayout(this);

    // Parameter ids start at 1, so id 1 sits in row 0 and the 15 parameters fill rows 0 to 14; the
    // axis buttons follow from row 15. Axis 0 uses columns 0 and 1, axis 1 columns 2 and 3.
    m_table = new QTableWidget(XYP_COUNT - 1 + AXIS_BUTTONS, 4, this);
    // The name columns are as wide as their longest text, so that no name is cut short; the editor
    // columns share the rest of the width.
    for (int column = 0; column < 4; ++column)
        m_table->horizontalHeader()->setSectionResizeMode(column, column % 2 ? QHeaderView::Stretch
                                                                             : QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    m_table->setHorizontalHeaderLabels({"X " + g_ml->value("ids_name"), "X " + g_ml->value("ids_settings"),
                                        "Y " + g_ml->value("ids_name"), "Y " + g_ml->value("ids_settings")});
    static const char* const kButtonKeys[AXIS_BUTTONS] = {"ids_reset", "IDD_XYCONTROL.gotohome", "ids_stop"};
    for (int axis = 0; axis < 2; ++axis) {
        const QString prefix = QString::fromLatin1(kAxisPrefix[axis]);
        for (int id = 1; id < XYP_COUNT; ++id) {
            const int row = id - 1;
            m_table->setItem(
                row, axis * 2,
                fixedItem(prefix +
                          g_ml->value(QByteArray("IDD_XYCONTROL." + QByteArray::number(id)).constData())));
            const quint8 flags = g_xyParamTable[id];
            QWidget* editor;
            // The same test decides in the driver whether a range is queried, so a spin box is
            // used exactly where a minimum and maximum can arrive. Other ids get a plain line
            // edit.
            if ((flags & XYPARAM_READ) && (flags & XYPARAM_WRITE)) {
                auto* spin = new RangeSpinBox(m_table);
                // editingFinished also comes when focus leaves an unchanged box; the driver
                // ignores a value equal to its cached one, so that sends nothing to the stage.
                connect(spin, &QSpinBox::editingFinished, this,
                        [this, spin, id, axis] { emit writeParam(id, axis, spin->value()); });
                editor = spin;
            } else {
                auto* edit = new QLineEdit(m_table);
                edit->setValidator(new QIntValidator(0, 99999, edit));
                // The step size is the one line edit the user may change. The driver merely caches
                // it, as its table gives this id no write flag, and uses it for the next relative
                // move.
                if (id == XYP_STEP) {
                    connect(edit, &QLineEdit::editingFinished, this, [this, edit, axis] {
                        emit writeParam(XYP_STEP, axis, edit->text().toInt(nullptr, 10));
                    });
                } else {
                    edit->setReadOnly(true);
                    edit->setEnabled(false);
                }
                editor = edit;
            }
            editor->setProperty("axis", axis);
            editor->setProperty("param", id);
            // The table owns the cell widget; this pointer is a plain reference that onParamRead
            // and enableControl index by axis and id. Entry 0 of each axis is never filled.
            m_editors[axis][id] = editor;
            m_table->setCellWidget(row, axis * 2 + 1, editor);
        }
        for (int b = 0; b < AXIS_BUTTONS; ++b) {
            const int row = XYP_COUNT - 1 + b;
            // A cell without an item could still be opened for typing, so the name cell beside a
            // button gets an empty, non-editable one.
            m_table->setItem(row, axis * 2, fixedItem(QString()));
            auto* button = new QPushButton(prefix + g_ml->value(kButtonKeys[b]), m_table);
            // Without focus on click, an editor being typed in keeps the keyboard and does not
            // report editingFinished because of the button.
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QPushButton::clicked, this, [this, b, axis] { onAxisButton(b, axis); });
            m_axisButtons[axis][b] = button;
            m_table->setCellWidget(row, axis * 2 + 1, button);
        }
    }
    layout->addWidget(m_table);

    auto* row = new QHBoxLayout;
    m_continuous = new QCheckBox(g_ml->value("ids_conmode"), this);
    m_reconnect = new QPushButton(g_ml->value("IDD_XYCONTROL.reconnection"), this);
    m_reboot = new QPushButton(g_ml->value("IDD_XYCONTROL.reboot"), this);
    m_reboot->setFocusPolicy(Qt::NoFocus);
    connect(m_reconnect, &QPushButton::clicked, this, &ObXYControlPanel::setupControl);
    connect(m_reboot, &QPushButton::clicked, this, &ObXYControlPanel::reboot);
    row->addWidget(m_continuous);
    row->addWidget(m_reconnect);
    row->addWidget(m_reboot);
    layout->addLayout(row);

    auto* padBox = new QGroupBox(this);
    auto* padRow = new QHBoxLayout(padBox);
    padRow->setContentsMargins(0, 0, 0, 0);
    padRow->setSpacing(0);
    // The pad is given the continuous-mode check box, which therefore has to be created before it.
    m_jogPad = new ObXYJogPad(m_continuous, padBox);
    connect(m_jogPad, &ObXYJogPad::stepMove, this, &ObXYControlPanel::stepMove);
    padRow->addStretch();
    padRow->addWidget(m_jogPad);
    padRow->addStretch();
    layout->addWidget(padBox);

    for (const KeyRow& k : kKeys) {
        // The action covers only the key press; the release has no shortcut signal and is caught
        // in eventFilter. Actions repeat by default, so a held key calls press again and again.
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(k.key));
        connect(action, &QAction::triggered, this, [this, k] { m_jogPad->press(k.axis, k.dir); });
        addAction(action);
    }
}

void ObXYControlPanel::connectDirButton(QAbstractButton* button, Axis axis, int dir) {
    m_jogPad->connectDirButton(button, axis, dir);
}

void ObXYControlPanel::onJogTimeout() {
    m_jogPad->onJogTimeout();
}

bool ObXYControlPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                           key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
        // A held key repeats press and release pairs: only the real release ends the jog.
        if (arrow && !key->isAutoRepeat()) m_jogPad->release();
    }
    // The base returns false, so the release is still delivered to the watched object after the
    // jog has ended.
    return QWidget::eventFilter(watched, event);
}

void ObXYControlPanel::onAxisButton(int row, int axis) {
    if (row == BTN_STOP) {
        enableControl(true);
        emit stop(axis);
        return;
    }
    // Locks both axes while one resets or homes. For Home on Y, what stays usable among the
    // buttons is Y's Stop and Reconnect.
    enableControl(false);
    // Has to follow enableControl(false), which disables the Stop buttons as well.
    m_axisButtons[axis][BTN_STOP]->setEnabled(true);
    if (row == BTN_RESET)
        emit reset(axis);
    else
        emit gotoHome(axis);
}

// Covers the editors of writable parameters only: read-only ones stay disabled when the page is
// unlocked, and the step editor, which has no write flag, stays usable while it is locked.
void ObXYControlPanel::enableControl(bool on) {
    for (int axis = 0; axis < 2; ++axis) {
        for (QPushButton* b : m_axisButtons[axis]) b->setEnabled(on);
        for (int id = 1; id < XYP_COUNT; ++id)
            if (g_xyParamTable[id] & XYPARAM_WRITE) m_editors[axis][id]->setEnabled(on);
    }
    if (!on) m_jogPad->stopJogTimer();
    m_continuous->setEnabled(on);
    m_reboot->setEnabled(on);
    m_jogPad->setButtonsEnabled(on);
    // Reconnect stays available in the locked state too, because after a failed opening there is
    // no driver left and this button is how the page makes a new one.
    m_reconnect->setEnabled(true);
}

// The values are only stored, and setupControl passes them to the next driver. The constructor has
// already called it, so a later change takes effect with the next reconnect.
void ObXYControlPanel::setMonitorIntervals(int pollMs, int timeoutMs) {
    m_pollMs = pollMs;
    m_timeoutMs = timeoutMs;
}

void ObXYControlPanel::destroyControl() {
    // Reached with no driver when an opening failed earlier and the page then closes or
    // reconnects.
    if (!m_control) return;
    // The stage thread ends before its driver goes: no slot of the driver runs during its destruction.
    m_thread->quit();
    // Blocks the calling thread until the slot now running in the driver returns, which may be the
    // opening of the stage.
    m_thread->wait();
    handoffAcquire(m_control); // all the stage thread did with the driver is over
    // Runs the driver's destructor on this thread, which is allowed once the stage thread has
    // ended; it saves the steps and closes the handle.
    delete m_control;
    m_control = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void ObXYControlPanel::setupControl() {
    if (!g_lib || !g_lib->xyLib) return;
    destroyControl();
    // Created without a parent because Qt refuses to move an object that has one to another
    // thread. Its constructor also registers xyParam, which the queued paramRead below needs.
    m_control = new ObXYControl(nullptr);
    m_control->setMonitorIntervals(m_pollMs, m_timeoutMs);
    m_thread = new QThread(this);
    m_control->moveToThread(m_thread);
    const auto q = Qt::QueuedConnection;
    connect(this, &ObXYControlPanel::readAllParams, m_control, &ObXYControl::onReadAllParams, q);
    connect(this, &ObXYControlPanel::writeParam, m_control, &ObXYControl::onWriteParam, q);
    connect(this, &ObXYControlPanel::stepMove, m_control, &ObXYControl::onStepMove, q);
    connect(this, &ObXYControlPanel::reset, m_control, &ObXYControl::onReset, q);
    connect(this, &ObXYControlPanel::gotoHome, m_control, &ObXYControl::onGotoHome, q);
    connect(this, &ObXYControlPanel::stop, m_control, &ObXYControl::onStop, q);
    connect(this, &ObXYControlPanel::reboot, m_control, &ObXYControl::onReboot, q);
    connect(m_control, &ObXYControl::paramRead, this, &ObXYControlPanel::onParamRead, q);
    connect(m_control, &ObXYControl::move, this, &ObXYControlPanel::movePlatform, q);
    connect(m_control, &ObXYControl::moveFinished, this, &ObXYControlPanel::onMoveFinished, q);
    connect(m_control, &ObXYControl::initFinished, this, &ObXYControlPanel::onInitFinished, q);
    // The opening is the stage thread's first call; the driver and these connections, made here, are
    // handed to that thread with it.
    handoffRelease(m_control);
    // The call waits in the driver's event queue until the thread runs. Being posted first, it is
    // handled before any write or move the user triggers.
    QMetaObject::invokeMethod(m_control, "initxyControl", Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

void ObXYControlPanel::onParamRead(int id, int axis, xyParam param) {
    // Checked before use as array indices; id 0 would also find no editor.
    if (id < 1 || id >= XYP_COUNT || (axis != AXIS_X && axis != AXIS_Y)) return;
    QWidget* editor = m_editors[axis][id];
    const QWidget* focus = QApplication::focusWidget();
    // The user's typing is not overwritten.
    if (focus && (focus == editor || editor->isAncestorOf(focus))) return;
    const QSignalBlocker block(editor);
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // Range before value, as a spin box clamps: with 0 to 99 in force, 500 would be shown as
        // 99.
        spin->setRange(param.min, param.max);
        spin->setValue(param.value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(QString::number(param.value));
    }
}

void ObXYControlPanel::onInitFinished(bool ok) {
    if (ok) {
        enableControl(true);
        // The driver answers from its cache, filled during the opening, with one paramRead for
        // each of the 15 parameters on both axes.
        emit readAllParams();
    } else {
        // Also reached long after a good opening, when the driver reports that the stage has gone.
        // Deleting the driver here works because this slot runs from a queued call, not from
        // inside the driver's emit.
        destroyControl();
        enableControl(false);
    }
    emit initFinished(ok);
}

void ObXYControlPanel::onMoveFinished() {
    // The signal names no axis, so the end of a move on either one unlocks the whole page.
    enableControl(true);
}
