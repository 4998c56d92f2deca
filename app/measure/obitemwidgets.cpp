/*
 * Supplies the small widgets that show and edit a shape's properties: toggle buttons, pen boxes, a
 * label chooser, and text, number and point fields. A user's change updates the widget's own value
 * first and then emits a signal, so that listeners can read the new value back. The point field is
 * built from two number fields and gathers their signals into one of its own. Values set by the
 * program differ: the buttons and fields take them silently, while the combo and spin boxes signal
 * a changed index or value just as they do for a user.
 */
#include "obitemwidgets.h"

#include "measure/texteditdialog.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/utils.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>

// ---------------------------------------------------------------------------------------------------
// Buttons

CButtonItem::CButtonItem(bool selected, QWidget* parent) : QPushButton(parent), m_bSelected(selected) {
    setFlat(true);
    setStyleSheet("background-color:transparent");
    connect(this, &QPushButton::clicked, this, &CButtonItem::onClicked);
}

void CButtonItem::onClicked() {
    // setSelected is virtual and sets both the flag and the icon; it runs before the signal so
    // that listeners read the new state. Calling setSelected directly emits nothing.
    setSelected(!m_bSelected);
    emit buttonStateDidChange();
}

VisibleItem::VisibleItem(bool selected, QWidget* parent) : CButtonItem(selected, parent) {
    // Named with its class because a virtual call from a constructor does not reach an override
    // further down. The call is needed for the icon, which the base constructor leaves unset.
    VisibleItem::setSelected(selected);
}

void VisibleItem::setSelected(const bool& selected) {
    m_bSelected = selected;
    setIcon(QIcon(selected ? ":/images/visible.png" : ":/images/unvisible.png"));
}

LockItem::LockItem(bool selected, QWidget* parent) : CButtonItem(selected, parent) {
    LockItem::setSelected(selected);
}

void LockItem::setSelected(const bool& selected) {
    m_bSelected = selected;
    setIcon(QIcon(selected ? ":/images/lock.png" : ":/images/unlock.png"));
}

// ---------------------------------------------------------------------------------------------------
// Width, colour and style boxes

PenWidthItem::PenWidthItem(int width, QWidget* parent) : QSpinBox(parent) {
    setRange(0, 8);
    // setValue clamps to the range, so 12 shows as 8. The connection comes after it, so building
    // the box sends no signal.
    setValue(width);
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, &PenWidthItem::penWidthDidChange);
}

// The position in this list is the only link between an entry and its colour, since the entries
// carry an icon and no text.
const QStringList& PenColorItem::colorNames() {
    static const QStringList names = {
        "red",      "brown",  "darkred",    "orangered", "pink",        "deeppink", "purple",
        "indigo",   "yellow", "gold",       "darkgreen", "forestgreen", "green",    "lime",
        "darkblue", "blue",   "mediumblue", "lightblue", "gray",        "black",    "white"};
    return names;
}

PenColorItem::PenColorItem(const QColor& colour, QWidget* parent) : QComboBox(parent) {
    setIconSize(QSize(64, 16));
    for (const QString& name : colorNames()) {
        QPixmap swatch(64, 14);
        swatch.fill(QColor(name));
        addItem(QIcon(swatch), QString());
    }
    setCurrentIndex(getColorFromQColor(colour));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PenColorItem::penColorDidChange);
}

int PenColorItem::getColorFromQColor(const QColor& colour) const {
    const QStringList& names = colorNames();
    for (int i = 0; i < names.size(); ++i) {
        const QColor c(names[i]);
        // Alpha is ignored. QColor(0, 128, 0) matches green at index 12; a colour that matches no
        // name falls through to 0, which is red.
        if (c.red() == colour.red() && c.green() == colour.green() && c.blue() == colour.blue()) return i;
    }
    return 0;
}

void PenColorItem::setPenColor(const QColor& colour) {
    setCurrentIndex(getColorFromQColor(colour));
}

QColor PenColorItem::currentColor() const {
    const int i = currentIndex();
    return i >= 0 && i < colorNames().size() ? QColor(colorNames()[i]) : QColor();
}

PenStyleItem::PenStyleItem(ePenStyle style, QWidget* parent) : QComboBox(parent) {
    setIconSize(QSize(64, 16));
    for (const char* name :
         {"line_solid", "line_dashed", "line_dotted", "line_dash_dot", "line_dash_dot_dot"})
        addItem(QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))), QString());
    // The enum value is used as the index, so the icon names above must stay in the order of
    // ePenStyle.
    setCurrentIndex(style);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PenStyleItem::penStyleDidChange);
}

// ---------------------------------------------------------------------------------------------------
// Label choice

const QList<unsigned>& LabelItem::choiceBits() {
    // Fixes the order of the entries from index 2 on. setShapeLabel, entryBit and setShowLabel
    // walk it the same way, skipping bits outside m_support, and must agree on it.
    static const QList<unsigned> bits = {SL_LENGTH_WIDTH, SL_DIAMETER, SL_DISTANCE, SL_ANGLE,    SL_POSITION,
                                         SL_LENGTH,       SL_AXES,     SL_AREA,     SL_PERIMETER};
    return bits;
}

QString LabelItem::choiceText(unsigned bit) {
    switch (bit) {
    case SL_PERIMETER:
        return g_ml->value("ids_perimeter");
    case SL_AREA:
        return g_ml->value("ids_sheet4");
    case SL_AXES:
        return g_ml->value("ids_labelaxis");
    case SL_LENGTH:
        return g_ml->value("ids_sheet5");
    case SL_POSITION:
        return g_ml->value("ids_position");
    case SL_ANGLE:
        return g_ml->value("ids_angle");
    case SL_DISTANCE:
        return g_ml->value("ids_sheet9");
    case SL_DIAMETER:
        return g_ml->value("ids_sheet3");
    case SL_LENGTH_WIDTH:
        return g_ml->value("ids_sheet5") + " & " + g_ml->value("ids_width");
    default:
        return QString();
    }
}

LabelItem::LabelItem(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    addItem("None");
    setCurrentIndex(0);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LabelItem::onCurrentIndexChanged);
}

void LabelItem::setShapeLabel(unsigned label) {
    if (label == 0 || label == m_support) return;
    m_support = label;
    while (count() > 1) removeItem(count() - 1);
    addItem("All support");
    for (unsigned bit : choiceBits())
        if (label & bit) addItem(choiceText(bit));
}

unsigned LabelItem::entryBit(int index) const {
    // Indexes 0 and 1 are the none and all entries. With angle and area supported, angle is 2 and
    // area 3, because angle comes first in choiceBits; an index past the end gives 0.
    int k = 2;
    for (unsigned bit : choiceBits()) {
        if (!(m_support & bit)) continue;
        if (k == index) return bit;
        ++k;
    }
    return 0;
}

void LabelItem::setShowLabel(unsigned label) {
    if (label == m_show) return;
    // A changed index below runs onCurrentIndexChanged, which can set m_show again: a label with
    // two of three supported bits selects the first of them, and m_show then holds that bit alone.
    m_show = label;
    // Stays -1, which clears the selection, when the label has no supported bit.
    int index = -1;
    if (label == 0) {
        index = 0;
    } else if (label == m_support) {
        index = 1;
    } else {
        int k = 2;
        for (unsigned bit : choiceBits()) {
            if (!(m_support & bit)) continue;
            if (label & bit) {
                index = k;
                break;
            }
            ++k;
        }
    }
    setCurrentIndex(index);
}

void LabelItem::onCurrentIndexChanged(int index) {
    if (index == 0) {
        m_show = 0;
    } else if (index == 1) {
        m_show = m_support;
    } else if (index >= 2) {
        if (const unsigned bit = entryBit(index)) m_show = bit;
    }
    emit labelStatesDidChange();
}

// ---------------------------------------------------------------------------------------------------
// Text, number and point fields

InfoBaseItem::InfoBaseItem(eItemType type, QWidget* parent) : QLabel(parent), m_type(type) {
    setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->hide();
    m_edit->setReadOnly(true);
    layout->addWidget(m_edit);
    connect(m_edit, &QLineEdit::editingFinished, this, &InfoBaseItem::onEditingFinish);
}

void InfoBaseItem::setString(const QString& text) {
    m_text = text;
    // Only a null string on a field that is not editable shows dashes; an empty but non-null one
    // shows as blank.
    setText(text.isNull() && !m_bEditable ? QStringLiteral("--") : text);
}

void InfoBaseItem::setNumber(double number) {
    m_number = number;
    // A negative number means no value: -1 shows dashes, while 3.14159 shows 3.14. m_number keeps
    // the full value.
    setText(number < 0 ? QStringLiteral("--") : QStringLiteral("%1").arg(number, 0, 'f', 2));
}

void InfoBaseItem::onEditingFinish() {
    setEditState(false);
}

void InfoBaseItem::setEditState(bool editing) {
    if (!m_bEditable || m_bLocked) return;
    if (editing) {
        if (m_type == IT_TEXTEDIT) {
            // The dialog is modal and finishes within this call, so this type never opens m_edit
            // and needs no closing step.
            TextEditDialog dlg(text(), this);
            if (dlg.exec() == QDialog::Accepted && dlg.getTextString() != text()) {
                setString(dlg.getTextString());
                emit contentDidChange();
            }
            return;
        }
        m_edit->show();
        m_edit->setReadOnly(false);
        m_edit->setText(text());
        m_edit->selectAll();
        m_edit->setFocus();
        return;
    }
    if (m_edit->isHidden()) return; // not editing: a late editingFinished
    // Hidden before the text is handled: editingFinished can come from Return and again from the
    // loss of focus, and the second call then stops at the check above.
    m_edit->hide();
    m_edit->setReadOnly(true);
    const QString typed = m_edit->text();
    // Compared with the shown text, not the number: leaving 3.14 untouched keeps a stored 3.14159
    // instead of rounding it, and sends no signal.
    if (typed == text()) return;
    if (m_type == IT_LINEEDIT) {
        setString(typed);
    } else if (m_type == IT_NUMBER) {
        bool ok = false;
        const double v = singleByteCharSet(typed).toDouble(&ok);
        if (ok) setNumber(v);
    }
    emit contentDidChange();
}

InfoPointItem::InfoPointItem(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 0, 5, 0);
    m_open = new QLabel("(", this);
    m_open->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_x = new InfoBaseItem(IT_NUMBER, this);
    m_comma = new QLabel(",", this);
    m_comma->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_y = new InfoBaseItem(IT_NUMBER, this);
    m_close = new QLabel(")", this);
    m_close->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_open, 1);
    layout->addWidget(m_x, 4);
    layout->addWidget(m_comma, 0);
    layout->addWidget(m_y, 4);
    layout->addWidget(m_close, 1);
    connect(m_x, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    connect(m_y, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    setNone();
}

void InfoPointItem::setPoint(const QPointF& point) {
    m_point = point;
    for (QWidget* part : {static_cast<QWidget*>(m_open), static_cast<QWidget*>(m_comma),
                          static_cast<QWidget*>(m_close), static_cast<QWidget*>(m_y)})
        part->setVisible(true);
    m_x->setNumber(point.x());
    m_y->setNumber(point.y());
}

void InfoPointItem::setNone() {
    m_point = QPointF(0, 0);
    for (QWidget* part : {static_cast<QWidget*>(m_open), static_cast<QWidget*>(m_comma),
                          static_cast<QWidget*>(m_close), static_cast<QWidget*>(m_y)})
        part->setVisible(false);
    // setNumber writes 0.00, so the dashes must be set after it. The x field is the one part left
    // visible to carry them.
    m_x->setNumber(0);
    m_x->setText(QStringLiteral("--"));
}

QSize InfoPointItem::sizeHint() const {
    // isVisibleTo counts the parts that would show once this widget does; isVisible would be false
    // for them before that, leaving only the margins.
    const QMargins m = layout()->contentsMargins();
    int width = m.left() + m.right();
    for (const QWidget* part : {static_cast<const QWidget*>(m_open), static_cast<const QWidget*>(m_x),
                                static_cast<const QWidget*>(m_comma), static_cast<const QWidget*>(m_y),
                                static_cast<const QWidget*>(m_close)})
        if (part->isVisibleTo(this)) width += part->sizeHint().width();
    const QSize laidOut = QWidget::sizeHint();
    return QSize(std::max(width, laidOut.width()), laidOut.height());
}

void InfoPointItem::onBaseContentChanged() {
    const QPointF p(m_x->numberValue(), m_y->numberValue());
    // (0, 0) is also what setNone stores for no point, so it is ignored here without a signal.
    if (p.x() == 0 && p.y() == 0) return;
    setPoint(p);
    emit pointChannged();
}
