#pragma once

// Shared pieces of the view tests: a host whose dialogs answer from scripts, and the translation
// table loaded from the English file.

#include "shell/views/obviewhost.h"

#include <QList>
#include <QPair>
#include <QStringList>

class FakeHost : public ObViewHost {
public:
    FakeHost() { ObViewHost::setInstance(this); }
    ~FakeHost() override { ObViewHost::setInstance(nullptr); }

    QString getSaveFileName(bool) override { return quickName; }
    void giveBackSaveFileName(bool, const QString& name) override { givenBack << name; }
    double getResolution() override { return resolution; }
    bool autoEdgeEnable() override { return edgeEnable; }
    bool autoEdgePrediction() override { return edgePrediction; }
    int autoEdgeRadius() override { return 30; }
    QString runSaveDialog(QWidget*, const QString&, const QString& filters, QString* selected,
                          const QString&) override {
        ++dialogs;
        lastFilters = filters;
        offeredFilters << *selected;
        if (dialogAnswers.isEmpty()) return QString();
        const QPair<QString, QString> a = dialogAnswers.takeFirst();
        if (!a.first.isEmpty()) *selected = a.second;
        return a.first;
    }
    unsigned runMessageBox(QWidget*, const QString& text, unsigned buttons, unsigned def) override {
        boxTexts << text;
        boxButtons << qMakePair(buttons, def);
        return boxAnswers.isEmpty() ? 0x40u : boxAnswers.takeFirst();
    }

    void resetAdvStatus(bool enable) override { advResets << enable; }

    QString quickName;
    QStringList givenBack; // the names given back, in order
    QList<bool> advResets;
    double resolution = 0;
    bool edgeEnable = false;
    bool edgePrediction = false;
    QList<QPair<QString, QString>> dialogAnswers; // (name, chosen filter); an empty name cancels
    QList<unsigned> boxAnswers;
    int dialogs = 0;
    QString lastFilters;
    QStringList offeredFilters; // the filter each dialog opened on
    QStringList boxTexts;
    QList<QPair<unsigned, unsigned>> boxButtons;
};
