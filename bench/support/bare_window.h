#pragma once
// The reference window of the benchmarks: a bare QMainWindow built from the
// same kinds of widgets as Sibrelo's window (menus, a tool bar, a
// four-column list with one row, a status bar of three panels, a hidden
// panel and a stopped timer), with no audio layer and no list store.

#include <QMainWindow>

class QTreeWidget;

namespace bench {

class BareWindow : public QMainWindow {
public:
    BareWindow();
    QTreeWidget *List() const { return list; }

private:
    QTreeWidget *list = nullptr;
};

} // namespace bench
