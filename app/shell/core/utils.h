#pragma once

// Small helpers shared by the whole application: one-value access to the settings (native store or
// an INI file, clamped on read), time and exposure-code conversions, a blocking sleep, file-name
// helpers for the save dialogs, a modal OK/Cancel wrapper and full-width character folding.

#include <QString>

class QObject;
class QWidget;

// Cuts every connection from the descendants of receiver to receiver itself. A destructor calls it
// first: the widget base's destructor hides the window and destroys the children, whose signals
// (an editor losing its focus, an undo stack emptied) would otherwise reach a receiver whose own part
// is already gone.
void disconnectDescendants(QObject* receiver);

// One bounded camera parameter: current value, minimum, maximum, and a flag of its owner.
struct stParam {
    long long val;
    long long min;
    long long max;
    unsigned char flag;
};

void cfgWrite(const char* group, const char* key, long long value);
void cfgWrite(const char* path, const char* group, const char* key, long long value);
long long cfgRead(const char* group, const char* key, long long def, long long min, long long max);
long long cfgRead(const char* group, const char* key, const stParam* param);
long long cfgRead(const char* path, const char* group, const char* key, const stParam* param);

void formatTime(unsigned long long us, unsigned& min, unsigned& sec, unsigned& ms, unsigned& usec);
// UVC logarithmic exposure code <-> microseconds: t = 2^code x 1000 / 8.188.
void powExpTime(long* t);
void logExpTime(long* t);
void delay(unsigned long ms);

bool saveSupportFormat(QString path, QString& filter);
void AddExtension(QString& path, const char* ext);

int execDialog(QWidget* content, QWidget* parent, const QString& title);
QString singleByteCharSet(const QString& s);
