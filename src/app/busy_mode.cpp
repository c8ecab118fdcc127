// SPDX-License-Identifier: GPL-3.0-or-later
// Busy mode: while a transcoder job runs, the tool bar, the File and Help
// menus and the list are locked, the cursor waits and the progress panel
// shows over the list. The Convert menu stays usable.
#include "app/busy_mode.h"

#include "app/amr_form.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

QPoint LogPanelPosition(QSize windowOuter, QSize panel) {
    // C++ division truncates toward zero: (100 - 233) / 2 is -66.
    const int top = (windowOuter.height() - panel.height()) / 2 - panel.height();
    const int left = (windowOuter.width() - panel.width()) / 2;
    return {left, top};
}

bool IsBusy(const TAMRForm &form) { return !form.LogPanel->isHidden(); }

namespace {
// Placement takes the window's outer size: frame, title bar and menu bar
// included.
void PlaceLogPanel(TAMRForm &form) {
    form.LogPanel->move(LogPanelPosition(form.frameGeometry().size(), form.LogPanel->size()));
}

void SetMenuEnabled(QMenu *menu, bool enable) {
    // The menu bar entry is the menu's action: disabled, it neither opens
    // nor reacts to its access key.
    menu->menuAction()->setEnabled(enable);
    menu->setEnabled(enable);
}
} // namespace

void TAMRForm::EnableControls(bool enable) {
    ToolBar->setEnabled(enable);
    SetMenuEnabled(FileMenuItem, enable);
    SetMenuEnabled(HelpMenuItem, enable);
    ListView->setEnabled(enable);
    if (enable) {
        // One override cursor at most is ever set, so this clears it.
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

// A resize places the panel exactly where busy mode does, so a resize during
// a job keeps the visible panel centred instead of pushing it out of the
// window by its own width.
void TAMRForm::FormResize(QObject *) { PlaceLogPanel(*this); }
