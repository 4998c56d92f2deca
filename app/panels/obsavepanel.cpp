/*
 * A page of file-name options for images or videos that also hands out the names to save under.
 * m_param holds the options in force: the widgets' slots write their field there and refresh the
 * example where it is affected, and setParams() fills both from outside. getFileName() joins
 * folder, prefix and a date-time or counter part, advances the counter and picks a name that
 * neither exists on disk nor is still recorded as handed out. giveBackFileName() releases such a
 * record.
 */
#include "obsavepanel.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <climits>

namespace {

// Empty while the global text table g_ml is null; initPanel() reads the captions once, so a page
// built that early keeps them empty.
QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}

// The name part of the date-time rules 0..3.
const char* const kRuleFormats[] = {"yyMMddHHmmss", "yyyyMMddHHmmss", "yy-MM-dd-HH-mm-ss",
                                    "yyyy-MM-dd-HH-mm-ss"};

} // namespace

ObSavePanel::ObSavePanel(bool video, QWidget* parent)
    : QWidget(parent), m_bVideo(video), m_clock([] { return QDateTime::currentDateTime(); }) {
    initPanel();
}

void ObSavePanel::initPanel() {
    auto* layout = new QVBoxLayout(this);

    auto* dirBox = new QGroupBox(text("IDD_AUTO.dir"));
    auto* dirGrid = new QGridLayout(dirBox);
    dirGrid->setContentsMargins(10, 10, 10, 10);
    m_pPathEdit = new QLineEdit(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    m_pPathEdit->setEnabled(false); // chosen through the browse button only
    m_pBrowseBtn = new QPushButton("...");
    m_pBrowseBtn->setFocusPolicy(Qt::NoFocus);
    dirGrid->addWidget(new QLabel(text("IDD_AUTO.base")), 1, 0);
    dirGrid->addWidget(m_pPathEdit, 1, 1, 1, 6);
    dirGrid->addWidget(m_pBrowseBtn, 1, 7);
    m_pSubPathBox = new QComboBox;
    // The position in the box is the subPath code that getSubPathString() reads: 0 no subfolder, 1
    // one folder per day, 2 nested year, month and day folders.
    m_pSubPathBox->addItem(text("ids_none"));
    m_pSubPathBox->addItem(text("ids_date") + " (YYMMDD)");
    m_pSubPathBox->addItem(text("ids_year") + " (YYYY)/" + text("ids_month") + " (MM)/" + text("ids_day") +
                           " (DD)");
    dirGrid->addWidget(new QLabel(text("IDD_AUTO.sub")), 2, 0);
    dirGrid->addWidget(m_pSubPathBox, 2, 1, 1, 7);
    layout->addWidget(dirBox);
    layout->addSpacing(2);

    auto* fileBox = new QGroupBox(text("ids_file"));
    auto* fileGrid = new QGridLayout(fileBox);
    fileGrid->setContentsMargins(10, 10, 10, 10);
    m_pRulesBox = new QComboBox;
    // Positions 0 to 3 follow kRuleFormats and 4 is the counter, so both lists have to keep the
    // same order. In these labels mm is the month and MM the minute, the reverse of Qt's format
    // strings.
    for (const char* r : {"yymmddHHMMSS", "yyyymmddHHMMSS", "yy-mm-dd-HH-MM-SS", "yyyy-mm-dd-HH-MM-SS"})
        m_pRulesBox->addItem(r);
    m_pRulesBox->addItem(text("ids_nameformatnnnn"));
    m_pRulesBox->setCurrentIndex(4);
    fileGrid->addWidget(new QLabel(text("IDD_AUTO.for")), 1, 0);
    fileGrid->addWidget(m_pRulesBox, 1, 1, 1, 7);
    m_pPrefixEdit = new QLineEdit;
    fileGrid->addWidget(new QLabel(text("IDD_AUTO.pre")), 2, 0);
    fileGrid->addWidget(m_pPrefixEdit, 2, 1, 1, 7);
    m_pNumberLabel = new QLabel(text("ids_startvalue") + ":");
    m_pNumberBox = new QSpinBox;
    m_pNumberBox->setRange(1, INT_MAX);
    m_pNumberBox->setSingleStep(1);
    m_pNumberBox->setValue(1);
    m_pIncLabel = new QLabel(text("ids_inc") + ":");
    m_pIncBox = new QSpinBox;
    m_pIncBox->setRange(1, 9999);
    m_pIncBox->setSingleStep(1);
    m_pIncBox->setValue(1);
    fileGrid->addWidget(m_pNumberLabel, 3, 0);
    fileGrid->addWidget(m_pNumberBox, 3, 1, 1, 3);
    fileGrid->addWidget(m_pIncLabel, 3, 4);
    fileGrid->addWidget(m_pIncBox, 3, 5, 1, 3);
    m_pTypeBox = new QComboBox;
    if (m_bVideo)
        m_pTypeBox->addItem("mp4");
    else
        m_pTypeBox->addItems({"jpg", "png", "tif", "fits"});
    m_pTypeBox->setCurrentIndex(m_param.type);
    m_pTypeBox->setEnabled(m_pTypeBox->count() > 1);
    fileGrid->addWidget(new QLabel(text("ids_ftype")), 4, 0);
    fileGrid->addWidget(m_pTypeBox, 4, 1, 1, 7);
    layout->addWidget(fileBox);
    layout->addSpacing(2);

    m_pExampleLabel = new QLabel("0001.png");
    m_pExampleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_pExampleLabel);
    layout->addStretch();

    // Connected last: the start values set above must not reach the slots, which would rewrite
    // m_param and use the example label before it exists.
    connect(m_pBrowseBtn, &QPushButton::clicked, this, &ObSavePanel::onBrowsePath);
    connect(m_pPrefixEdit, &QLineEdit::textChanged, this, &ObSavePanel::onCurPrefixChanged);
    connect(m_pNumberBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ObSavePanel::onCurNumberChanged);
    connect(m_pIncBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &ObSavePanel::onCurIncChanged);
    connect(m_pSubPathBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObSavePanel::onCurSubPathChanged);
    connect(m_pRulesBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObSavePanel::onCurRulesChanged);
    connect(m_pTypeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObSavePanel::onCurTypeChanged);
}

void ObSavePanel::setParams(SSParam params) {
    m_param = m_bVideo ? params.video : params.image;
    setImageMode();
}

void ObSavePanel::setImageMode() {
    // Copies first: each widget change comes back through the slots and rewrites m_param.
    const SaveParam p = m_param;
    m_pPathEdit->setText(p.path);
    m_pPrefixEdit->setText(p.prefix);
    m_pNumberBox->setValue(p.number);
    m_pIncBox->setValue(p.inc);
    m_pTypeBox->setCurrentIndex(p.type);
    m_pSubPathBox->setCurrentIndex(p.subPath);
    m_pRulesBox->setCurrentIndex(p.rules);
    // The values the widgets kept (clamped into their limits) are the page's options.
    m_param.path = p.path;
    m_param.prefix = p.prefix;
    m_param.number = m_pNumberBox->value();
    m_param.inc = m_pIncBox->value();
    // Taken from the copy, not from the box: the video box has one entry, so type 1 leaves it
    // without a selection and its slot writes -1, while appendSuffix() needs the 1 to give ".ser".
    m_param.type = p.type;
    m_param.subPath = p.subPath;
    m_param.rules = p.rules;
    updateExampleLabel();
}

QString ObSavePanel::getPath() const {
    return m_param.path + getSubPathString(m_param.subPath);
}

QString ObSavePanel::getSubPathString(const int& mode) const {
    // Read once, so that year, month and day belong to the same date even around midnight.
    const QDate today = m_clock().date();
    if (mode == 1) return "/" + today.toString("yyMMdd");
    if (mode == 2)
        return "/" + today.toString("yyyy") + "/" + today.toString("MM") + "/" + today.toString("dd");
    return QString();
}

// Serves the example label and does not advance the counter. %04d pads but does not cut: 7 gives
// 0007 and 12345 stays whole.
QString ObSavePanel::getRuleString(const int& rule) const {
    if (rule >= 0 && rule < 4) return m_clock().toString(kRuleFormats[rule]);
    if (rule == 4) return QString::asprintf("%04d", m_param.number);
    return "0001";
}

// The image numbers are the positions in the type box; an unknown one, such as -1 for no
// selection, becomes .jpg.
QString ObSavePanel::appendSuffix(QString base) const {
    if (m_bVideo) return base + (m_param.type == 0 ? ".mp4" : ".ser");
    switch (m_param.type) {
    case 1:
        return base + ".png";
    case 2:
        return base + ".tif";
    case 3:
        return base + ".fits";
    default:
        return base + ".jpg";
    }
}

namespace {

// Every name handed out in this run. A saver writes its file some time after it got the name (a
// camera's quick save or time-lapse image arrives later): until then the file does not exist, so a
// second saver asking meanwhile (within the same second of a date-time rule) must still get another.
QSet<QString>& handedOutNames() {
    static QSet<QString> names;
    return names;
}

} // namespace

QString ObSavePanel::fixDuplicate(const QString& name) const {
    auto taken = [](const QString& path) {
        return QFileInfo::exists(path) || handedOutNames().contains(path);
    };
    QString candidate = appendSuffix(name);
    // The number goes before the suffix, and whole names are compared: with a.jpg and a(1).jpg
    // taken the result is a(2).jpg, while an existing a.png would not count.
    for (int n = 1; taken(candidate); ++n) candidate = appendSuffix(name + QString("(%1)").arg(n));
    return candidate;
}

void ObSavePanel::updateExampleLabel() {
    m_pExampleLabel->setText(QDir::toNativeSeparators(
        appendSuffix(getPath() + "/" + m_param.prefix + getRuleString(m_param.rules))));
}

// Returns an empty string when the folder cannot be created; the counter has then not moved and no
// name is recorded.
QString ObSavePanel::getFileName() {
    m_param.subPath = m_pSubPathBox->currentIndex();
    updateExampleLabel();
    // Kept in a variable because getPath() asks the clock on each call: the folder created and the
    // folder in the name have to be the same, even at midnight.
    const QString folder = getPath();
    if (!QDir().mkpath(folder)) return QString();
    QString part;
    if (m_param.rules >= 0 && m_param.rules < 4) {
        part = m_clock().toString(kRuleFormats[m_param.rules]);
    } else if (m_param.rules == 4) {
        // With number 7 and step 3 this file gets 0007 and the next one 0010. Only m_param moves:
        // the box keeps showing the start value, and editing it restarts the counter from the new
        // number.
        part = QString::asprintf("%04d", m_param.number);
        // The counter stops at the largest number rather than overflowing; names then differ by the
        // duplicate number.
        m_param.number = m_param.number > INT_MAX - m_param.inc ? INT_MAX : m_param.number + m_param.inc;
    }
    const QString name = fixDuplicate(folder + "/" + m_param.prefix + part);
    handedOutNames().insert(name);
    return name;
}

// Needs the exact string getFileName() returned. The counter is not turned back, and a name whose
// file exists stays taken.
void ObSavePanel::giveBackFileName(const QString& name) {
    handedOutNames().remove(name);
}

void ObSavePanel::onBrowsePath() {
    QString start = m_pPathEdit->text();
    if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString dir = QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    // An empty result means the dialog was cancelled, and the old folder stays. No slot listens to
    // the path field, so m_param.path is set here; it keeps Qt's forward slashes, while the field
    // shows the platform's own.
    if (!dir.isEmpty()) {
        m_pPathEdit->setText(QDir::toNativeSeparators(dir));
        m_param.path = dir;
    }
    updateExampleLabel();
}

void ObSavePanel::onCurPrefixChanged(QString prefix) {
    m_param.prefix = prefix;
    updateExampleLabel();
}

void ObSavePanel::onCurNumberChanged(int n) {
    m_param.number = n;
    updateExampleLabel();
}

void ObSavePanel::onCurIncChanged(int n) {
    // No refresh of the example: the step first counts for the number after the one shown.
    m_param.inc = n;
}

void ObSavePanel::onCurSubPathChanged(int i) {
    m_param.subPath = i;
    updateExampleLabel();
}

void ObSavePanel::onCurRulesChanged(int i) {
    m_param.rules = i;
    // Start value and step matter to the counter rule alone, so any other choice hides their boxes
    // and captions.
    const bool counter = i == 4;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pNumberLabel, m_pNumberBox, m_pIncLabel, m_pIncBox})
        w->setVisible(counter);
    updateExampleLabel();
}

void ObSavePanel::onCurTypeChanged(int i) {
    m_param.type = i;
    updateExampleLabel();
}
