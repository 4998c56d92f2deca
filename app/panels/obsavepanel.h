#pragma once

#include <QWidget>

// unfinished (APP-PANELS): the image or video save page (folder, sub-folder mode, prefix, naming rule,
// counter and file type) with its options and next file name; until then an empty page.
class ObSavePanel : public QWidget {
    Q_OBJECT
public:
    ObSavePanel(bool video, QWidget* parent);

    bool isVideo() const { return m_bVideo; }

private:
    bool m_bVideo;
};
