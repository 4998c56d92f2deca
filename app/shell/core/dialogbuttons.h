// The Cancel / OK row at the foot of Lumora's small dialogs.
#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;

// A right-aligned row of Cancel (object name "cancelButton", never the default button; a release rejects
// the dialog) and OK (object name "okButton"), labelled from the translations. OK is handed back for the
// dialog to connect to its own acceptance.
QHBoxLayout* cancelOkRow(QDialog* dialog, QPushButton*& ok);
