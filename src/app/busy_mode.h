// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Busy mode helpers shared by the window's design and its tests.

#include <QPoint>
#include <QSize>

class TAMRForm;

// Where the progress panel goes in the client area for a window of the
// given outer size: centred across, one panel height above the vertical
// middle. Divisions truncate toward zero.
QPoint LogPanelPosition(QSize windowOuter, QSize panel);

// True while a transcoder job holds the window busy. Reads the panel's own
// visibility flag, which stays right while the window itself is hidden.
bool IsBusy(const TAMRForm &form);
