#include "obpanel.h"

#include "obnavbar.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QGroupBox>
#include <QLayout>
#include <QPalette>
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
    if (m_pGroupBox)
        for (QSlider* slider : m_pGroupBox->findChildren<QSlider*>()) fadeDisabledSlider(slider);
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
    setStyleSheet("color:rgb(38, 38, 38);");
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
