#pragma once

// Small helpers shared by the whole application: one-value access to the settings (native store or
// an INI file, clamped on read), time and exposure-code conversions, a blocking sleep, file-name
// helpers for the save dialogs, a modal OK/Cancel wrapper and full-width character folding.

#include <QString>

#include <functional>

class QByteArray;
class QImage;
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

// Removes from the INI settings file at path every entry that Qt would decode as a serialised object
// other than a colour ("@Variant(...)" of another type, "@DateTime(...)"), before Qt reads the file:
// Lumora writes no such entry, and Qt's decoder aborts the program on a crafted count inside one. The
// file is rewritten only when it holds such an entry, with every other byte kept. Returns the number of
// entries removed, -1 when the file could not be rewritten.
int dropUndecodableSettings(const QString& path);
// The same for Lumora's own settings store; every opening of the store calls it first.
void dropUndecodableNativeSettings();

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

// True when the extension of path (letter case ignored) is one of the raster types written in place:
// jpg, jpeg, png, tif, tiff. Otherwise false, and an extension there is becomes filter ("*.ext").
bool saveSupportFormat(QString path, QString& filter);
void AddExtension(QString& path, const char* ext);
// Makes the file at path by write, which is given a new name beside it that keeps the suffix (writers
// choose the format by it); the file takes its name only once write succeeded. A write that fails (a
// full disk) thus leaves no part of a file behind, and a file that was at path stays as it was. A file
// replaced keeps its permissions, and a symbolic link at path stays: the file it leads to is the one
// written. Every save of a user's file goes through it. False when write failed or the file could not
// take its name.
bool writeWhole(const QString& path, const std::function<bool(const QString&)>& write);
// Writes image to path in the format that the extension of path names, letter case ignored:
// FITS through CFits (16 bits per channel stay 16), JPEG at quality 100, every other format (PNG, TIFF)
// with its own default compression; whole or not at all (writeWhole). False when the extension names
// no format that can be written or the write fails.
bool saveImageFile(const QImage& image, const QString& path);
// Writes bytes as the whole content of the file at path; false when any of it was not written.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// After a modal dialog closed: window, the one it was over, is made active again when no shown window
// is. A desktop without a window manager activates no window when a dialog closes, and the window's
// shortcuts (Ctrl+S) would then do nothing until the user clicked it.
void activateAfterDialog(QWidget* window);

// Runs content (shown, whatever it was before) in a modal dialog with Cancel and OK; the dialog's
// result. The content goes back to its parent afterwards.
int execDialog(QWidget* content, QWidget* parent, const QString& title);
QString singleByteCharSet(const QString& s);
