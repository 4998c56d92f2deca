#include "obpanel.h"

#include "obnavbar.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kDockWidth = 640;
constexpr int kSideBarWidth = 320;
// The window colour made lighter by this QColor::lighter factor: a disabled slider's outline is drawn
// from it.
constexpr int kDisabledOutlineLighter = 125;

// The Fusion style gives a disabled slider the colours of an enabled one (only the part left of the
// handle changes): the disabled colours of the slider's palette are faded, a flat handle of the
// window's colour and lighter lines, so that a control the camera does not have looks unavailable.
void fadeDisabledSlider(QSlider* slider) {
    QPalette pal = slider->palette();
    const QColor window = pal.color(QPalette::Active, QPalette::Window);
    pal.setColor(QPalette::Disabled, QPalette::Button, window);
    pal.setColor(QPalette::Disabled, QPalette::Window, window.lighter(kDisabledOutlineLighter));
    slider->setPalette(pal);
}

// Keeps a slider's caption and value labels enabled exactly while the slider is, so that a disabled
// control's texts take the disabled colour with it. Owned by the slider.
class SliderLabels : public QObject {
public:
    SliderLabels(QSlider* slider, const QList<QLabel*>& labels) : QObject(slider), m_slider(slider) {
        for (QLabel* l : labels) m_labels << l;
        slider->installEventFilter(this);
        follow();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::EnabledChange) follow();
        return false;
    }

private:
    void follow() {
        for (const QPointer<QLabel>& l : qAsConst(m_labels))
            if (l) l->setEnabled(m_slider->isEnabled());
    }
    QSlider* m_slider;
    QList<QPointer<QLabel>> m_labels;
};

// The labels of an item: the label itself, or those of a row layout that holds labels only (with
// stretches); none for anything else.
QList<QLabel*> rowLabels(QLayoutItem* item) {
    QList<QLabel*> labels;
    if (!item) return labels;
    if (auto* label = qobject_cast<QLabel*>(item->widget())) return {label};
    QLayout* row = item->layout();
    if (!row) return labels;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* part = row->itemAt(i);
        if (part->spacerItem()) continue;
        auto* label = qobject_cast<QLabel*>(part->widget());
        if (!label) return {};
        labels << label;
    }
    return labels;
}

// The caption and value labels of a horizontal slider, as the panels lay them out: in a grid, the
// labels in the row above the slider; in a column, the rows of labels right above it.
QList<QLabel*> sliderLabels(QLayout* layout, QSlider* slider) {
    const int index = layout->indexOf(slider);
    QList<QLabel*> labels;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, col = 0, rows = 0, cols = 0;
        grid->getItemPosition(index, &row, &col, &rows, &cols);
        for (int i = 0; i < grid->count(); ++i) {
            int r = 0, c = 0, rs = 0, cs = 0;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            if (r + rs == row) labels << rowLabels(grid->itemAt(i));
        }
    } else if (qobject_cast<QVBoxLayout*>(layout)) {
        for (int i = index - 1; i >= 0; --i) {
            const QList<QLabel*> above = rowLabels(layout->itemAt(i));
            if (above.isEmpty()) break;
            labels << above;
        }
    }
    return labels;
}

// Every layout below layout, itself included.
void collectLayouts(QLayout* layout, QList<QLayout*>& out) {
    if (!layout) return;
    out << layout;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->layout()) collectLayouts(item->layout(), out);
        if (item->widget()) collectLayouts(item->widget()->layout(), out);
    }
}

void linkSliderLabels(QWidget* box) {
    QList<QLayout*> layouts;
    collectLayouts(box->layout(), layouts);
    for (QLayout* layout : qAsConst(layouts)) {
        for (int i = 0; i < layout->count(); ++i) {
            auto* slider = qobject_cast<QSlider*>(layout->itemAt(i)->widget());
            if (!slider || slider->orientation() != Qt::Horizontal) continue;
            const QList<QLabel*> labels = sliderLabels(layout, slider);
            if (!labels.isEmpty()) new SliderLabels(slider, labels);
        }
    }
}
} // namespace

ObPanel::ObPanel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

void ObPanel::initPanel() {
    initNavBar();
    if (m_pNavBar) connect(m_pNavBar, &ObNavBar::switchHideStatus, this, &ObPanel::hideGroupBox);
    initGroupBox();
    // Before any style sheet polishes the sliders: a style sheet's later polish gives a widget back
    // the palette it had when first polished.
    if (m_pGroupBox) {
        for (QSlider* slider : m_pGroupBox->findChildren<QSlider*>()) fadeDisabledSlider(slider);
        linkSliderLabels(m_pGroupBox);
    }
    m_pMainLayout = new QVBoxLayout;
    if (m_pNavBar) {
        m_pNavBar->setStyleSheet(";");
        m_pMainLayout->addWidget(m_pNavBar, 0);
    }
    if (m_pGroupBox) {
        m_pGroupBox->setAlignment(Qt::AlignTop);
        m_pGroupBox->setStyleSheet(
            QStringLiteral("QGroupBox{ margin-top: 0px; margin-bottom: 0px; border: none; }") + ";");
        m_pMainLayout->addWidget(m_pGroupBox, 0);
    }
    m_pMainLayout->setContentsMargins(0, 0, 0, 0);
    m_pMainLayout->setSpacing(0);
    m_pMainLayout->setAlignment(Qt::AlignTop);
    setLayout(m_pMainLayout);
    // Enabled texts only: a disabled one keeps the palette's disabled colour.
    setStyleSheet("*:enabled{color:rgb(38, 38, 38);}");
}

void ObPanel::makeNavBar(const char* icon, const char* titleKey, QWidget* parent) {
    m_strIcon = QString::fromUtf8(icon);
    m_strTitle = g_ml ? g_ml->value(titleKey) : QString();
    m_pNavBar = new ObNavBar(initIcon(m_strIcon), m_strTitle, parent);
}

void ObPanel::changePanelStatus() {
    hideGroupBox();
}

void ObPanel::hideGroupBox() {
    if (m_bSideBar) return;
    m_bCollapsed = !m_bCollapsed;
    showContent();
    if (m_pNavBar) m_pNavBar->swithIcon(m_bCollapsed);
    if (m_pMainLayout) m_pMainLayout->invalidate();
    updateGeometry();
    // The column of panels re-flows at once.
    if (QWidget* p = parentWidget()) {
        if (QLayout* l = p->layout()) {
            l->invalidate();
            l->activate();
        }
    }
    hideStatusChanged();
}

void ObPanel::reset(bool sideBar) {
    m_bSideBar = sideBar;
    if (m_pNavBar) m_pNavBar->reset(sideBar);
    showContent();
    applyWidth();
}

void ObPanel::switchNavBar() {
    m_bSideBar = !m_bSideBar;
    showContent();
    if (m_pNavBar) m_pNavBar->switchNavBar();
    applyWidth();
}

void ObPanel::applyWidth() {
    setMaximumWidth(m_bSideBar ? kSideBarWidth : kDockWidth);
}

void ObPanel::setEnable(bool enable) {
    if (m_pGroupBox) m_pGroupBox->setEnabled(enable);
}

void ObPanel::setContentHidden(bool hidden) {
    m_bContentHidden = hidden;
    showContent();
}

void ObPanel::showContent() {
    if (m_pGroupBox) m_pGroupBox->setVisible(!m_bContentHidden && (m_bSideBar || !m_bCollapsed));
}

QIcon ObPanel::initIcon(const QString& path) {
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}
