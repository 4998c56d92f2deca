#pragma once

#include <QLabel>

// One clickable line of the camera list. A left press reports a click and a right release reports
// the global point; a label of kind CAM_NONE (the placeholder) never changes its look and never reports.
class ObLabel : public QLabel {
    Q_OBJECT
public:
    ObLabel(const QString& text, int kind, int index, QWidget* parent);

    int kind() const { return m_kind; }
    int index() const { return m_index; }
    // Deletes the label from the event loop, or, while it is inside its own click handler, once the
    // handler has returned: a click opens a camera or a menu, whose wait turns the event loop, and a
    // list rebuilt meanwhile must not delete the label under the handler's feet (a nested loop runs the
    // deletions posted inside it).
    void discard();

signals:
    void onCamClicked(int index);
    void onRightClicked(QPoint pos, int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void endHandler();

    int m_kind;
    int m_index;
    int m_inHandler = 0;
    bool m_discarded = false;
};
