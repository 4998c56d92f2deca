#pragma once

// Records and enumerations that the main window keeps for the whole run and shares with the control
// panels, the cameras and the views: save rules, camera IO settings, edge snapping and stitching
// options, the trigger show mode, the side-panel entries of the options dialog, and the codes of the
// errors, warnings and processing modes reported to the window.

#include <QList>
#include <QMetaType>
#include <QString>

// One half of the save rules (images or videos).
struct SaveParam {
    QString path;    // folder
    int subPath = 0; // 0 none, 1 one folder per day, 2 year/month/day folders
    QString prefix;  // name prefix
    int rules = 4;   // 0..3 date-time stamps, 4 numbered
    int number = 1;  // next number
    int inc = 1;     // number increment
    int type = 0;    // file type
};

inline bool operator==(const SaveParam& a, const SaveParam& b) {
    return a.path == b.path && a.subPath == b.subPath && a.prefix == b.prefix && a.rules == b.rules &&
           a.number == b.number && a.inc == b.inc && a.type == b.type;
}

// The save rules: the image half, then the video half.
struct SSParam {
    SaveParam image;
    SaveParam video;
};

// Sixteen camera IO settings, indexed by eIOParamField. A field chosen from a list holds the entry's
// index in the trigger options dialog's list; times are in microseconds.
struct IOParam {
    int p[16] = {};
};
enum eIOParamField : int {
    IO_LINE_SELECT = 0,       // 0 opto-isolated input, 1 output line, 2 GPIO0, 3 GPIO1
    IO_GPIO_MODE = 1,         // 0 input, 1 output
    IO_FORMAT = 2,            // carried along, never written by the dialog
    IO_OUTPUT_INVERTER = 3,   // 0 no, 1 yes
    IO_INPUT_ACTIVATION = 4,  // rising, falling, high, low
    IO_DEBOUNCER_ISO = 5,     // kept as "DebouncerTime_ISO"
    IO_DEBOUNCER_G0 = 6,      // kept as "DebouncerTime_G0"
    IO_TRIGGER_DELAY = 7,     // kept as "TriggerDelay"
    IO_OUTPUT_MODE = 8,       // frame trigger wait, exposure active, strobe, user output, counter, timer
    IO_STROBE_DELAY_MODE = 9, // pre-delay, delay
    IO_STROBE_DELAY = 10,     // kept as "StrobeDelayTime"
    IO_STROBE_DURATION = 11,  // kept as "StrobeDuration"
    IO_USER_VALUE = 12,       // kept as "UserValue"
    IO_COUNTER_SOURCE = 13,   // opto-isolated input, GPIO0, GPIO1
    IO_COUNTER_VALUE = 14,    // kept as "CounterValue"
    IO_PWM_SOURCE = 15,       // as the counter source
};

// Edge snapping of the measuring tools.
struct AutoEdgeParam {
    bool enable = false;
    bool prediction = false; // show the predicted edge point
    int radius = 30;         // search radius in image pixels
};

struct StitchParam {
    int precision = 2;
    int threshold = 2;
};

// What happens to an image taken by a trigger.
enum eTriggerShowMode : int {
    TRIGGER_SHOW_LIVE = 0, // shown in the live view
    TRIGGER_SHOW_TAB = 1,  // opened in a new tab
    TRIGGER_SHOW_SAVE = 2, // saved to a file
};

// One side panel of the control hub as the options dialog's side-bar page shows it.
struct panelParam {
    int state = 0;        // bit 0 collapsed, bit 1 hidden, bit 2 left out of the side bar
    QList<int> indexList; // the hub's own bookkeeping, copied unchanged
    QString title;        // panel title
};

// Errors reported by the control hub (the table of MainWindow::handleError). 0 to 6 are the cameras'
// own; the network camera's failures have one each, so that the user learns which it was.
enum eErrors : int {};
constexpr int kErrorCapture = 4;      // a picture could not be taken (Snap, Quick Save)
constexpr int kErrorNetAuth = 7;      // the camera refused the user name or password
constexpr int kErrorNetNotFound = 8;  // no stream at the camera's address
constexpr int kErrorNetRefused = 9;   // nothing accepts connections at the address
constexpr int kErrorNetNoStream = 10; // the answer is not a video stream
constexpr int kErrorNetTimeout = 11;  // no stream within the opening time
constexpr int kErrorNetStalled = 12;  // the stream stopped sending
constexpr int kErrorNetLost = 13;     // the connection ended mid-stream
constexpr int kErrorNetNoHost = 14;   // the address's host name does not resolve
constexpr int kErrorNetServer = 15;   // the camera answered with a server error (5XX)
// A recording's own ends, as the camera's stopedRecVideo gives them and the hub passes them on.
constexpr int kErrorRecordWrite = 16; // the file could not be written further: the recording stopped
constexpr int kErrorRecordEmpty = 17; // no frame reached the file: it was not kept
constexpr int kErrorNetAddress = 18;  // the camera's address cannot be used (no host, a port out of range)
// Recordings ended by something else than the user's Record; what was written is kept.
constexpr int kErrorRecordViewClosed = 19; // the live view closed while recording
constexpr int kErrorRecordResized = 20;    // the camera changed its picture size: a video file keeps one
constexpr int kErrorCameraBusy = 21;       // the camera could not be opened: another program uses it
// No frame reached the file because it could not be written (a full disk): it was not kept.
constexpr int kErrorRecordEmptyWrite = 22;
// Warnings reported by the control hub: 0 exposure time out of range, 1 a folder could not be made.
enum eWarnings : int {};
// The processing jobs of the stitching and depth-of-field tool bar.
enum eAdvMode : int {
    ADV_STITCH = 0,
    ADV_EDF = 1,
};

Q_DECLARE_METATYPE(eErrors)
Q_DECLARE_METATYPE(eWarnings)
Q_DECLARE_METATYPE(eAdvMode)
