// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <fcntl.h>
#include <sys/stat.h>

// Makes sparse files and runs one main window at a time: form owns it, and AMRForm points to it
// between Start and Stop. Rows, CountText and DeleteRow dereference form, so they need a started
// window.
FileListTest::~FileListTest() { Stop(); }

QString FileListTest::MakeFile(const QString &relative, qint64 size, time_t modified) const {
    QString path = programDir.WriteFile(relative, QByteArray());
    QFile file(path);
    EXPECT_TRUE(file.resize(size)) << path.toStdString();
    if (modified != 0) {
        // Access time first, then modification time, both in whole seconds.
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    return path;
}

QString FileListTest::MakeFolder(const QString &relative) const {
    QString path = programDir.Path() + relative;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}

QByteArray FileListTest::StoreBytes() const {
    QFile file(programDir.StorePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TAMRForm &FileListTest::Start() {
    // A window still running saves its list before the new one loads the store.
    Stop();
    form = std::make_unique<TAMRForm>();
    AMRForm = form.get();
    return *form;
}

void FileListTest::Stop() {
    // AMRForm still points to the window while its destructor runs.
    form.reset();
    AMRForm = nullptr;
}

QStringList FileListTest::Rows() const {
    QStringList rows;
    for (int i = 0; i < form->ListView->Count(); ++i)
        rows.append(FileListView::FullPath(form->ListView->Item(i)));
    return rows;
}

QString FileListTest::CountText() const { return form->StatusPanels[0]->text(); }

// Later rows move up: on a, b, c, d, e, deleting 1 then 2 removes b and d.
void FileListTest::DeleteRow(int index) {
    form->ListView->SetItemIndex(index);
    form->DelToolButtonClick(form->DelToolButton);
}
