#include "obview.h"

#include "measure/obmeasuremanager.h"
#include "shell/core/buildconst.h"
#include "shell/core/utils.h"
#include "shell/views/obviewhost.h"
#include "shell/views/viewtext.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const char kVerBarStyle[] = "QScrollBar::handle:vertical{background:rgba(0,0,0,0.5);border-radius:4px;}"
                            "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,0.65)}"
                            "QScrollBar::handle:vertical:!enabled{background:rgba(0,0,0,0.35)}";
const char kHorBarStyle[] = "QScrollBar::handle:horizontal{background:rgba(0,0,0,0.5);border-radius:4px;}"
                            "QScrollBar::handle:horizontal:hover{background:rgba(0,0,0,0.65)}"
                            "QScrollBar::handle:horizontal:!enabled{background:rgba(0,0,0,0.35)}";
constexpr int kBarThickness = 14;

// The still image types the save dialog offers, in its order: the filter, the extensions that name the
// type (the first is added to a name without one) and the line of the unsupported-type question.
struct ImageFileType {
    const char* filter;
    const char* suffixes[2];
    const char* listed;
};
constexpr ImageFileType kImageFileTypes[] = {
    {"PNG (*.png)", {"png", nullptr}, "PNG(*.png)"},
    {"JPEG (*.jpg)", {"jpg", "jpeg"}, "JPEG(*.jpg;*.jpeg)"},
    {"TIFF (*.tif *.tiff)", {"tif", "tiff"}, "TIFF(*.tif;*.tiff)"},
    {"FITS (*.fits)", {"fits", nullptr}, "FITS(*.fits)"},
};

// The type an extension names, letter case ignored; null for none.
const ImageFileType* imageFileTypeOfSuffix(const QString& suffix) {
    for (const ImageFileType& t : kImageFileTypes)
        for (const char* s : t.suffixes)
            if (s && suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// The short name of a filter: its text before the pattern in brackets ("TIFF" of "TIFF (*.tif *.tiff)").
// Qt's own dialog, run with HideNameFilterDetails, shows and hands back only that.
QString filterShortName(const char* filter) {
    const QString full = QLatin1String(filter);
    return full.left(full.indexOf(QLatin1Char('('))).trimmed();
}

// The type a filter names: one of the dialog's filters, whole or by its short name, or a pattern such
// as "*.jpg"; null for the all-files filter and anything else.
const ImageFileType* imageFileTypeOfFilter(const QString& filter) {
    for (const ImageFileType& t : kImageFileTypes)
        if (filter == QLatin1String(t.filter) || filter == filterShortName(t.filter)) return &t;
    if (filter.startsWith(QLatin1String("*."))) return imageFileTypeOfSuffix(filter.mid(2));
    return nullptr;
}

// Nearest integer, halves away from zero.
int roundAway(double v) {
    return static_cast<int>(std::lround(v));
}

} // namespace

ObView::ObView(QWidget* parent) : QWidget(parent) {
    static const int registered = [] {
        qRegisterMetaType<eViewType>("eViewType");
        qRegisterMetaType<eAuxRectType>("eAuxRectType");
        qRegisterMetaType<eMMsg>("eMMsg");
        return 0;
    }();
    Q_UNUSED(registered);

    m_verBar = new QScrollBar(Qt::Vertical, this);
    m_horBar = new QScrollBar(Qt::Horizontal, this);
    m_verBar->setTracking(true);
    m_horBar->setTracking(true);
    m_verBar->hide();
    m_horBar->hide();
    m_verBar->setStyleSheet(kVerBarStyle);
    m_horBar->setStyleSheet(kHorBarStyle);
    m_verBar->setFixedWidth(kBarThickness);
    m_horBar->setFixedHeight(kBarThickness);
    connect(m_verBar, &QScrollBar::valueChanged, this, &ObView::onVerScrollBarChanged);
    connect(m_horBar, &QScrollBar::valueChanged, this, &ObView::onHorScrollBarChanged);

    m_scrollLayout = new QHBoxLayout;
    m_scrollLayout->addWidget(m_verBar);
    m_scrollLayout->setSpacing(2);
    m_scrollLayout->setContentsMargins(0, 0, 0, 0);
    auto* horLayout = new QHBoxLayout;
    horLayout->addWidget(m_horBar);
    // The horizontal bar stops short of the vertical one.
    horLayout->setContentsMargins(0, 0, m_verBar->sizeHint().width(), 0);
    auto* main = new QVBoxLayout;
    main->addLayout(m_scrollLayout);
    main->addLayout(horLayout);
    main->setSpacing(2);
    setLayout(main);
}

ObView::~ObView() = default;

void ObView::setInitSize(int, int, QImage::Format) {}
void ObView::resetMManager() {}
ObMeasureManager* ObView::getMManager() {
    return nullptr;
}
QPointF ObView::getCenter2Image() const {
    return QPointF(0, 0);
}

double ObView::getWidth2Image() const {
    const double scale = getScale();
    const double shown = getWidgetSize().width() / scale;
    return std::min(static_cast<double>(getCanvSize().width()), shown);
}

QString ObView::getCanvSizeInfo() const {
    const QSize cs = getCanvSize();
    if (cs.width() < 1 || cs.height() < 1) return QString();
    return QStringLiteral("%1 x %2").arg(cs.width()).arg(cs.height());
}

QString ObView::getCanvResInfo() const {
    return QString();
}

QString ObView::resolutionInfo() const {
    // getMManager is not const in the view interface; reading the resolution changes nothing.
    ObMeasureManager* mm = const_cast<ObView*>(this)->getMManager();
    const double r = mm ? mm->resolution() : 0.0;
    return viewText("ids_res") + QStringLiteral(": ") +
           (r > 0 ? QString::number(r, 'f', 2) : QStringLiteral("NA")) + QStringLiteral(" ") +
           viewText("IDD_CALIBRATE.pm");
}

bool ObView::saveEnabled() const {
    return false;
}
bool ObView::quickSaveEnabled() const {
    return false;
}
void ObView::setProcessing(const bool& on) {
    m_bProcessing = on;
}
double ObView::getScale() const {
    return 1.0;
}
QImage ObView::getImage() {
    return QImage();
}
bool ObView::supportMeasure() const {
    return true;
}
bool ObView::closeView(bool) {
    return true;
}
void ObView::setWatermark(const QString&) {}
QString ObView::getWatermark() {
    return QString();
}
void ObView::setScale(const double&) {}
QSize ObView::getWidgetSize() const {
    return QSize(-1, -1);
}
QSize ObView::getCanvSize() const {
    return QSize(-1, -1);
}
QSize ObView::getFrameSize() const {
    return getCanvSize();
}
bool ObView::saveWithFilePath(const QString&, const bool&) {
    return false;
}
void ObView::setYOffset(const int&) {}
void ObView::setXOffset(const int&) {}
QPoint ObView::getOffsetPt() const {
    return QPoint(0, 0);
}

int ObView::chooseStep(double percent) {
    int k = -1;
    for (int i = g_zoomcnt - 1; i >= 0; --i) {
        if (g_zoom[i] < percent) {
            k = i;
            break;
        }
    }
    if (k < 0) return 0; // nothing below: the smallest step, uncapped
    // A fitting step above 100 % becomes 100 %: the first 100 at or below k wins.
    for (int j = k; j >= 0; --j) {
        if (g_zoom[j] == 100) return j;
    }
    return k;
}

void ObView::applyScale(double scale) {
    if (scale > 0) {
        setScale(scale);
        updateScrollBar(scale);
    }
}

void ObView::fitWindow() {
    const QSize fs = getFrameSize();
    if (fs.width() <= 0 || fs.height() <= 0) return;
    const QSize ws = getWidgetSize();
    const double p = std::min(static_cast<double>(ws.width()) / fs.width(),
                              static_cast<double>(ws.height()) / fs.height()) *
                     100.0;
    const int k = chooseStep(p);
    m_bFitted = true;
    if (g_zoomcnt > 0 && g_zoom[k] != 0) applyScale(g_zoom[k] / 100.0);
    emit scaleIndexChanged(k);
    // The zoom box shows the scale the view is drawn at: the step, not the exact fit.
    emit scaleValueChanged(g_zoomcnt > 0 ? g_zoom[k] : static_cast<int>(p));
}

void ObView::fitToWidth() {
    const QSize fs = getFrameSize();
    if (fs.width() <= 0 || fs.height() <= 0) return;
    const double p = getWidgetSize().width() * 100.0 / fs.width();
    const int k = chooseStep(p);
    m_bFitted = false;
    const int q = static_cast<int>(p);
    if (q != 0) applyScale(q / 100.0); // the exact percentage, not the step
    emit scaleIndexChanged(k);
    emit scaleValueChanged(q);
}

void ObView::fitToHeight() {
    const QSize fs = getFrameSize();
    if (fs.width() <= 0 || fs.height() <= 0) return;
    const double p = getWidgetSize().height() * 100.0 / fs.height();
    const int k = chooseStep(p);
    m_bFitted = false;
    const int q = static_cast<int>(p);
    if (q != 0) applyScale(q / 100.0);
    emit scaleIndexChanged(k);
    emit scaleValueChanged(q);
}

void ObView::updateScale(const int& percent) {
    if (percent != 0) applyScale(percent / 100.0);
}

int ObView::getScaleIndex() const {
    const int p = static_cast<int>(getScale() * 100);
    for (int i = g_zoomcnt - 1; i >= 0; --i) {
        if (g_zoom[i] == p) return i;
    }
    for (int i = g_zoomcnt - 1; i >= 0; --i) {
        if (g_zoom[i] == 100) return i;
    }
    return 0;
}

void ObView::updateScrollBar(const double& s) {
    const QSize ws = getWidgetSize();
    const int vw = roundAway(ws.width() / s);
    const int vh = roundAway(ws.height() / s);
    const QSize cs = getCanvSize();
    const QPoint o = getOffsetPt();
    const int hv = roundAway(o.x() / 10.0);
    const int vv = roundAway(o.y() / 10.0);

    // The range is set before the value so that the value is not clamped to the previous range.
    if (vw < cs.width()) {
        const int e = cs.width() - vw;
        m_horBar->setRange(e / -20, e / 20);
        if (m_horBar->value() != hv) m_horBar->setValue(hv);
        m_horBar->show();
    } else {
        setXOffset(0);
        m_horBar->hide();
    }
    if (vh < cs.height()) {
        const int e = cs.height() - vh;
        m_verBar->setRange(e / -20, e / 20);
        if (m_verBar->value() != vv) m_verBar->setValue(vv);
        m_verBar->show();
    } else {
        setYOffset(0);
        m_verBar->hide();
    }
}

void ObView::onVerScrollBarChanged(int y) {
    setYOffset(y * 10);
}

void ObView::onHorScrollBarChanged(int x) {
    setXOffset(x * 10);
}

void ObView::wheelEvent(QWheelEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const int delta = e->angleDelta().y();
    if (mods & Qt::ControlModifier) {
        emit zoomWheel(delta);
        e->accept();
    } else if (mods == Qt::NoModifier) {
        emit valueWheel(delta);
        e->accept();
    } else {
        QWidget::wheelEvent(e);
    }
}

void ObView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (getScale() > 0) updateScrollBar(getScale());
}

QString ObView::saveImage(bool quick, bool withShapes, bool saveAs) {
    ObViewHost& host = ObViewHost::instance();
    if (quick) {
        // A save that wrote nothing gives no path, and its name back for the next save.
        const QString path = host.getSaveFileName(false);
        if (path.isEmpty()) return QString();
        if (!saveWithFilePath(path, withShapes)) {
            host.giveBackSaveFileName(false, path);
            return QString();
        }
        return path;
    }
    m_bSaveWithShapes = withShapes;
    const QString path = saveAs ? ObView::getSavePath() : getSavePath();
    if (path.isEmpty()) return QString();
    if (!saveWithFilePath(path, withShapes)) {
        // The translation names the file with "%s"; the path is put in as text, never used as a format.
        QString text = viewText("ids_savefilefail2");
        const int at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, path);
        host.runMessageBox(host.dialogParent(), text, 0x80, 0x80);
        return QString();
    }
    const int i = path.lastIndexOf('/');
    if (i > 0) {
        host.setDefaultWorkDir(path.left(i));
        if (i + 1 < path.length()) return path.mid(i + 1);
    }
    return path;
}

QString ObView::getSavePath() {
    ObViewHost& host = ObViewHost::instance();
    QString filters;
    for (const ImageFileType& t : kImageFileTypes) filters += QLatin1String(t.filter) + QStringLiteral(";;");
    filters += viewText("ids_allsupported") + QStringLiteral("(*)");
    // The dialog opens on the type saved last; a stored pattern ("*.jpg") names its type too.
    QString filter = host.defaultImgFmt();
    if (const ImageFileType* last = imageFileTypeOfFilter(filter)) filter = QLatin1String(last->filter);
    // No default suffix: a name without one takes the chosen type's below.
    QString name = host.runSaveDialog(this, host.defaultWorkDir(), filters, &filter, QString());
    if (name.isEmpty()) return QString();

    // A typed extension of a type that can be written wins over the filter; a name without one takes
    // the filter's.
    const ImageFileType* type = imageFileTypeOfSuffix(QFileInfo(name).suffix());
    const ImageFileType* chosen = imageFileTypeOfFilter(filter);
    if (!type && QFileInfo(name).suffix().isEmpty() && chosen) {
        AddExtension(name, chosen->suffixes[0]);
        type = chosen;
    }
    if (!type) {
        QString text = viewText("IDD_SFT.com");
        for (const ImageFileType& t : kImageFileTypes)
            text += QStringLiteral("<p>  ") + QLatin1String(t.listed);
        const unsigned answer = host.runMessageBox(this, text, 0x70, 0x10);
        if (answer == 0x20) return getSavePath();
        if (answer != 0x10) return QString(); // cancel, or the box closed
        return name; // continue: the name as typed, written if an image writer knows its extension
    }
    host.setDefaultImgFmt(QLatin1String(type->filter));
    return name;
}
