// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rows of given texts in the window's file list, with no file behind them:
// for tests of what the window does with its rows, not of how it lists files.

#include "filelist/file_list_view.h"

#include <QString>

// The texts of a row given whole, each named so that none can take
// another's place: the file name, its folder with a trailing '/', and the
// date and size as shown.
struct RowTexts {
    QString caption;
    QString folder;
    QString date;
    QString size;
};

// Appends a row of these texts to the list and answers it.
QTreeWidgetItem *AppendRow(FileListView &list, const RowTexts &texts);
