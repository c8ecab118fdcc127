// Busy mode: while a transcoder job runs most commands are locked, the
// cursor waits and the progress panel shows over the list.
#include "app/amr_form.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

namespace {
// Integer division truncating toward zero, as the placement asks.
int HalfDifference(int outer, int inner) { return (outer - inner) / 2; }
} // namespace

// The panel sits centred across the window and one panel height above the
// vertical middle, computed on the window's outer size.
static void PlaceLogPanel(TAMRForm &form) {
    const QRect frame = form.frameGeometry();
    const int w = form.LogPanel->width();
    const int h = form.LogPanel->height();
    form.LogPanel->move(HalfDifference(frame.width(), w), HalfDifference(frame.height(), h) - h);
}

void TAMRForm::EnableControls(bool enable) {
    ToolBar->setEnabled(enable);
    FileMenuItem->setEnabled(enable);
    FileMenuItem->menuAction()->setEnabled(enable);
    HelpMenuItem->setEnabled(enable);
    HelpMenuItem->menuAction()->setEnabled(enable);
    ListView->setEnabled(enable);
    if (enable) {
        // Never stacked: one override cursor at most.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        LogPanel->setVisible(false);
    } else {
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QApplication::setOverrideCursor(Qt::WaitCursor);
        PlaceLogPanel(*this);
        LogPanel->raise();
        LogPanel->setVisible(true);
    }
}

void TAMRForm::FormResize(QObject *) { PlaceLogPanel(*this); }
