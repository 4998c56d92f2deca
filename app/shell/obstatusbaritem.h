#pragma once

#include <QLabel>

// One field of the main window's status bar: a framed label that hides itself while empty.
class ObStatusBarItem : public QLabel {
    Q_OBJECT
public:
    explicit ObStatusBarItem(QString text, QWidget* parent = nullptr);
    void setContent(const QString& text);

signals:
    void itemDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
