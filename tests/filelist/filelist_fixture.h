// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window tests of the file list: a temporary program directory (so the
// window's store lives there), scripted dialogs, files with chosen sizes and
// times, and a main window made and destroyed when the test says.

#include "app/amr_form.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QByteArray>
#include <QStringList>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

class FileListTest : public ::testing::Test {
protected:
    ~FileListTest() override;

    // Makes a file of that size (sparse) under the program directory and
    // answers its full path; a modification time of 0 leaves it as now.
    QString MakeFile(const QString &relative, qint64 size = 10, time_t modified = 0) const;
    QString MakeFolder(const QString &relative) const;

    // The store file's bytes; empty when it is missing.
    QByteArray StoreBytes() const;
    void WriteStore(const QByteArray &content) const { programDir.WriteFile(QStringLiteral("sibrelo.ini"), content); }

    // Starts the program's window (start-up runs) and ends it (shutdown runs).
    TAMRForm &Start();
    void Stop();

    // Full paths of the rows, in list order.
    QStringList Rows() const;
    QString CountText() const;
    // Selects the row at index (as a click would) and runs Delete.
    void DeleteRow(int index);

    TempProgramDir programDir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TAMRForm> form;
};
