/*
 * Builds a settings tree with one branch for edge snapping and one row of pen and colour settings
 * per shape kind. The property list and the rows are both indexed by kind: loading a list or
 * pressing the default button writes list and rows together, while a user's edit travels from the
 * row's signal back into the list. The snapping settings are held in their widgets alone and are
 * read from there on request.
 */
#include "obshapesetpanel.h"

#include "measure/obmeasureutils.h"
#include "measure/proptreeitem.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Kinds 0 to 24 get a row, so the enum values have to stay contiguous over that range.
constexpr int kKinds = 25;

QHBoxLayout* optionRow(const QString& label, QWidget* control, QWidget* after = nullptr) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label), 0, Qt::AlignLeft);
    row->addStretch();
    row->addWidget(control, 0, Qt::AlignRight);
    if (after) row->addWidget(after);
    return row;
}

} // namespace

ObShapeSetPanel::ObShapeSetPanel(QWidget* parent) : QWidget(parent) {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(g_ml->value("IDD_PROP.set"), this));
    auto* def = new QPushButton(g_ml->value("ids_default"), this);
    def->setObjectName("defaultButton");
    connect(def, &QPushButton::clicked, this, &ObShapeSetPanel::onDefBtnClicked);
    top->addWidget(def);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addLayout(top);
    initTree();
    layout->addWidget(m_tree);
}

void ObShapeSetPanel::initTree() {
    m_tree = new QTreeWidget(this);
    m_tree->header()->hide();
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);

    auto* autoItem = new QTreeWidgetItem(m_tree, QStringList(g_ml->value("ids_auto")));
    auto* autoChild = new QTreeWidgetItem(autoItem);
    auto* box = new QGroupBox;
    auto* boxLayout = new QVBoxLayout(box);
    m_enable = new QCheckBox(g_ml->value("ids_en"));
    m_prediction = new QCheckBox(g_ml->value("ids_en"));
    m_radius = new QSpinBox;
    m_radius->setRange(1, 50);
    m_radius->setValue(30);
    const QString edge = g_ml->value("ids_autoedge");
    boxLayout->addLayout(optionRow(edge, m_enable));
    // The two settings of snapping are named after it, apart from it: "Snap to edges: Radius".
    const QString sub = QStringLiteral("%1: %2");
    boxLayout->addLayout(optionRow(sub.arg(edge, g_ml->value("ids_targetdisplay")), m_prediction));
    boxLayout->addLayout(
        optionRow(sub.arg(edge, g_ml->value("ids_radius")), m_radius, new QLabel(g_ml->value("ids_px"))));
    m_tree->setItemWidget(autoChild, 0, box);
    connect(m_enable, &QCheckBox::stateChanged, this, [this](int state) {
        m_prediction->setEnabled(state != Qt::Unchecked);
        m_radius->setEnabled(state != Qt::Unchecked);
    });
    // The check box starts unchecked and has sent no signal yet, so the dependent controls are
    // disabled by hand to match it.
    m_prediction->setEnabled(false);
    m_radius->setEnabled(false);

    // Rows are appended in kind order, which is what lets fillRow use the kind as an index into
    // m_rows.
    for (int kind = 0; kind < kKinds; ++kind) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList(typeToStringFull(eShapeType(kind))));
        auto* child = new QTreeWidgetItem(item);
        auto* row = new PropTreeItem(0, QColor("red"), PS_SOLID, QColor("red"));
        // The row knows its kind: finding it through the tree's geometry fails for collapsed rows.
        row->setKind(kind);
        m_tree->setItemWidget(child, 0, row);
        connect(row, &PropTreeItem::treeItemChanged, this, &ObShapeSetPanel::onTreeItemChanged);
        m_rows << row;
    }
    m_tree->expandAll();
}

void ObShapeSetPanel::fillRow(int kind, int width, const QColor& lineColour, ePenStyle style,
                              const QColor& labelColour) {
    PropTreeItem* r = m_rows[kind];
    // The signal is cut while values are set from code, so that a load is not taken for a user's
    // edit and written back into m_props. It is connected again exactly once; a second connection
    // would run the slot twice per edit.
    disconnect(r, &PropTreeItem::treeItemChanged, this, &ObShapeSetPanel::onTreeItemChanged);
    r->setValues(width, lineColour, style, labelColour);
    connect(r, &PropTreeItem::treeItemChanged, this, &ObShapeSetPanel::onTreeItemChanged);
}

void ObShapeSetPanel::setProps(const QList<tagShapeProperty>& props) {
    m_props = props;
    // The shorter of the two counts wins: with 10 properties, rows 10 to 24 keep what they show,
    // and entries past the last row stay in the list without being displayed.
    for (int kind = 0; kind < kKinds && kind < props.size(); ++kind)
        fillRow(kind, props[kind].width, props[kind].lineColor, props[kind].style, props[kind].fontColor);
}

void ObShapeSetPanel::onTreeItemChanged() {
    auto* r = qobject_cast<PropTreeItem*>(sender());
    // The sender is null when the slot is called directly rather than by a signal. Until a
    // property list has been loaded or the defaults applied, the size is 0 and edits are dropped
    // here.
    if (!r || r->kind() < 0 || r->kind() >= m_props.size()) return;
    m_props[r->kind()] = r->values();
}

void ObShapeSetPanel::onDefBtnClicked() {
    // The list is rebuilt from empty in kind order, so it ends with one entry per row whatever its
    // length was before. The snapping settings are left as they are.
    m_props.clear();
    for (int kind = 0; kind < kKinds; ++kind) {
        const QColor line = getDefColor(eShapeType(kind));
        fillRow(kind, 0, line, PS_SOLID, QColor("red"));
        tagShapeProperty p;
        p.type = kind;
        p.lineColor = line;
        p.fontColor = QColor("red");
        m_props << p;
    }
}

void ObShapeSetPanel::setAutoEdgeParam(AutoEdgeParam param) {
    m_enable->setChecked(param.enable);
    // Setting the check box to the state it already has sends no signal, so the dependent controls
    // are switched here as well.
    m_prediction->setEnabled(param.enable);
    m_radius->setEnabled(param.enable);
    m_prediction->setChecked(param.prediction);
    // The spin box clamps to its range of 1 to 50, so a radius of 80 is shown, and later read
    // back, as 50.
    m_radius->setValue(param.radius);
}

AutoEdgeParam ObShapeSetPanel::getAutoEdgeParam() const {
    AutoEdgeParam p;
    p.enable = m_enable->isChecked();
    // Disabled controls keep their values, so the prediction and radius are returned even while
    // snapping is off.
    p.prediction = m_prediction->isChecked();
    p.radius = m_radius->value();
    return p;
}
