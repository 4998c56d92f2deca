#pragma once

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

// The options page of the measurement table's columns: one entry per column, checked when shown. The
// visibility, lock and type columns cannot be switched off here.
class ObOptionPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObOptionPanel(QWidget* parent = nullptr);

    // One flag per entry; another count changes nothing.
    void setStates(const QList<bool>& states);
    QList<bool> getStates() const;
    QListWidget* list() const { return m_list; }

public slots:
    void onItemClicked(QListWidgetItem* item);

private:
    QListWidget* m_list;
};
