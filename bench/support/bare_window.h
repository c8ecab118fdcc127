// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reference window of the benchmarks: a bare QMainWindow built from the
// same kinds of widgets as Sibrelo's window (menus, a tool bar, a
// four-column list with one row, a status bar of three panels, a hidden
// panel and a stopped timer), with no audio layer and no list store.
//
// Plain, its captions are English in the application's font. With
// Sibrelo's look it shows what Sibrelo's design asks of Qt beyond that: the
// design's Chinese captions (drawn from a CJK fallback font), its own
// window font beside the desktop's menu font, and its SVG images.

#include <QMainWindow>

class QTreeWidget;

namespace bench {

class BareWindow : public QMainWindow {
public:
    enum class Look { Plain, Sibrelos };
    explicit BareWindow(Look look = Look::Plain);
    QTreeWidget *List() const { return list; }

private:
    QTreeWidget *list = nullptr;
};

} // namespace bench
