#pragma once

// unfinished (APP-MEASURE): the measurement subsystem names the values of these enumerations; the
// views compare them by number only (messages 1 shapes changed, 2 cursor, 3 select mode, 6 current
// shape changed; mode 1 select).

#include <QMetaType>

enum eMMsg : int {};  // measurement messages posted by the manager to its canvas
enum eMMode : int {}; // measurement modes; 1 is select/edit

Q_DECLARE_METATYPE(eMMsg)
