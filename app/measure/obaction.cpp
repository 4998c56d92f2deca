/*
 * Gives a tool bar action a drop-down of alternative tools shown as icons. Each variant is itself
 * an ObAction in one exclusive group; a choice reaches onTriggered, which copies the variant's
 * type and icon to the owning action and then fires it. The style draws and sizes the entries.
 */
#include "obaction.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

IconProxyStyle::IconProxyStyle() : QProxyStyle() {}

void IconProxyStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->version <= 0) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    const QRect r = item->rect;
    // The highlight of a selected entry wins over that of a checked one. Text, shortcut and check
    // mark are not drawn.
    if (item->state & State_Selected)
        painter->fillRect(r, QColor(0, 150, 250, 170));
    else if (item->checked)
        painter->fillRect(r, QColor(170, 170, 170, 170));
    if (!item->icon.isNull()) {
        const int size = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QPixmap pm = item->icon.pixmap(QSize(size, size), QIcon::Active, QIcon::Off);
        // Centres a square of the row height less 2: in a row 39 wide and 26 high the icon starts
        // 7 pixels from the left.
        painter->drawPixmap(r.left() + (r.width() - r.height() + 2) / 2, r.top() + 1, pm);
    }
    painter->restore();
}

int IconProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_SmallIconSize) return 24;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize IconProxyStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                       const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) s.setWidth(static_cast<int>(s.height() * 1.5));
    return s;
}

ObAction::ObAction(eActType type, QWidget* parent) : QAction(parent), m_type(type) {}

ObAction::ObAction(eActType type, const QList<eActType>& types, const QList<QIcon>& icons, QWidget* parent)
    : QAction(parent), m_type(type) {
    m_menu = new QMenu();
    m_style = new IconProxyStyle();
    m_menu->setStyle(m_style);
    m_group = new QActionGroup(this);
    for (int i = 0; i < types.size(); ++i) {
        // The variants belong to the group, which belongs to this action.
        auto* variant = new ObAction(types[i], nullptr);
        // The constructor takes only a widget as parent, and the group is none, so the parent is
        // set afterwards.
        variant->setParent(m_group);
        variant->setCheckable(true);
        if (i < icons.size()) variant->setIcon(icons[i]);
        variant->setChecked(types[i] == type);
        m_group->addAction(variant);
    }
    m_menu->addActions(m_group->actions());
    connect(m_group, &QActionGroup::triggered, this, &ObAction::onTriggered);
    setMenu(m_menu);
}

ObAction::~ObAction() {
    // The menu has no parent (a menu's parent must be a widget); it and its style go with the action.
    delete m_menu;
    // The style goes after the menu that uses it, as setStyle takes no ownership.
    delete m_style;
}

void ObAction::onTriggered(QAction* chosen) {
    if (auto* a = qobject_cast<ObAction*>(chosen)) {
        m_type = a->type();
        // The button shows the tool it now stands for.
        if (!a->icon().isNull()) setIcon(a->icon());
    }
    // Type and icon are already updated here, so a receiver of triggered that reads type() gets
    // the chosen tool. setChecked does not emit triggered, hence the explicit signal.
    setChecked(true);
    emit triggered(false);
}
