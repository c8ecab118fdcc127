// SPDX-License-Identifier: GPL-3.0-or-later
// The file list: size, date and count texts, and the Add and Delete commands
// run through the window with a scripted user.
#include "filelist_fixture.h"

#include "filelist/size_text.h"
#include "platform/audio_test_hooks.h"
#include "platform/file_system.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Checks what the file list shows and how the Add and Delete commands change it. The size tests
// call SizeText alone; the others go through a fixture, where Start() comes before any use of
// form, MakeFile puts files on disk, and AddFile or a clicked command brings them into the list.
// Answers to file dialogs are queued before the command that asks for them, and shown messages are
// collected in dialogs. Adding and deleting rows both set FModified, so tests clear it, and often
// overwrite the count text, before the step whose effect they measure.
TEST(FormatFileSize, DecimalUnitsTwoDecimalsAndTheTrueSizeAbove2GiB) {
    // The unit follows the size before rounding: 999999 is below 1000000, so it stays in KB and
    // 999.999 rounds up to "1000.00 KB". Sizes below 1000, negative ones too, are written as whole
    // bytes, with "Bytes" even for 1. The pair 2147483647 and 2147483648 straddles the largest
    // signed 32-bit value and must give the same text.
    struct Case {
        int64_t size;
        const char *text;
    } cases[] = {
        {0, "0 Bytes"},
        {1, "1 Bytes"},
        {999, "999 Bytes"},
        {-5, "-5 Bytes"},
        {1000, "1.00 KB"},
        {1536, "1.54 KB"},
        {999999, "1000.00 KB"},
        {1000000, "1.00 MB"},
        {1500000, "1.50 MB"},
        {2147483647, "2147.48 MB"},
        {2147483648LL, "2147.48 MB"},
        {5000000000LL, "5000.00 MB"},
        {1234567890123LL, "1234567.89 MB"}, // no digit grouping
    };
    for (const Case &c : cases)
        EXPECT_EQ(filelist::SizeText(c.size), QString::fromLatin1(c.text)) << c.size;
}

// The size text is the double quotient printed with two decimals, however
// it is worked out: every size around the kilobyte and megabyte steps (each
// halfway case among them), and sizes far up to the largest.
TEST(FormatFileSize, EqualsTheDoubleQuotientPrintedWithTwoDecimals) {
    // QString::number writes a '.' in every locale, so the reference texts below can only be
    // compared where the system locale uses one too.
    if (QLocale::system().decimalPoint() != QLatin1String("."))
        GTEST_SKIP() << "expectations are written for a '.' decimal separator";
    // The reference for sizes from 1000 up. It rounds the double nearest the quotient, not the
    // exact decimal: 1005 / 1000.0 is stored slightly below 1.005 and prints "1.00", where
    // rounding the integer half up would give 1.01. Sizes above 2^53 may also lose low digits in
    // the cast, and the text must agree with that.
    const auto printed = [](int64_t size) {
        if (size >= 1000000)
            return QString::number(static_cast<double>(size) / 1000000.0, 'f', 2) + QStringLiteral(" MB");
        return QString::number(static_cast<double>(size) / 1000.0, 'f', 2) + QStringLiteral(" KB");
    };
    std::vector<int64_t> sizes;
    // In kilobytes the halfway cases are the sizes ending in 5, so walking every byte from 1000 to
    // 119999 meets each of them in that range.
    for (int64_t size = 1000; size < 120000; ++size)
        sizes.push_back(size);
    // Starts below 1000000 to cross the change of unit, then goes on byte by byte. In megabytes
    // halfway cases lie 10000 bytes apart, at 1005000, 1015000 and so on up to 1195000.
    for (int64_t size = 999000; size < 1200000; ++size)
        sizes.push_back(size);
    // Each size is about three times the last. The last one below 2^62 is about 2.55e18, and
    // tripling it gives about 7.64e18, still under the int64_t limit of about 9.22e18, so the loop
    // ends without overflow. Another start or factor needs that worked out again.
    for (int64_t size = 1000000; size < (int64_t{1} << 62); size = size * 3 + 4999)
        for (int64_t near = -6; near <= 6; ++near)
            sizes.push_back(size + near * 1000 + 5000);
    // Three sizes on either side of each power of two from 2^40 to 2^62, which from 2^53 on
    // includes integers a double can't hold exactly. A shift of 63 would not fit in int64_t.
    for (int shift = 40; shift < 63; ++shift)
        for (int64_t near = -3; near <= 3; ++near)
            sizes.push_back((int64_t{1} << shift) + near);
    // The shifts end at 2^62 + 3, so the largest size has to be added by itself.
    sizes.push_back(std::numeric_limits<int64_t>::max());
    // Stops at the first mismatch, as one wrong rounding rule could otherwise print many thousands
    // of failures.
    for (int64_t size : sizes)
        ASSERT_EQ(filelist::SizeText(size), printed(size)) << size;
}

// Date texts in a zone with daylight-saving time, in the C locale the tests
// run in (short date "d MMM yyyy", long time "HH:mm:ss").
class DateTextTest : public FileListTest {
protected:
    // Runs after the base fixture's constructor but before the test body, so the zone is already
    // set when Start() is called.
    DateTextTest() {
        const char *tz = std::getenv("TZ");
        // Copied into a string before setenv, because the text getenv points to may change or go
        // away once the variable is set.
        if (tz)
            savedTz = tz;
        hadTz = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library read TZ again; changing the variable alone need not affect later
        // local time conversions.
        tzset();
    }
    // Puts the zone back for the tests that follow in the same process. An unset TZ must be unset
    // again, since an empty value is not the same as none.
    ~DateTextTest() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string savedTz;
    // Tells an unset TZ from one set to empty text; savedTz is empty in both cases.
    bool hadTz = false;
};

TEST_F(DateTextTest, LocalTimeOfThatDateOddSecondsDroppedMidnightShowsTheDateAlone) {
    if (QLocale::system().name() != QLatin1String("C"))
        GTEST_SKIP() << "expectations are written for the C locale";
    // The times are seconds since the epoch in UTC. 1705273200 is 23:00 UTC on 14 January, which
    // is midnight of the 15th in Berlin winter time. One second later is 00:00:01, whose odd
    // second drops to 00:00:00, so it also shows the date alone.
    struct Case {
        const char *name;
        time_t modified;
        const char *text;
    } cases[] = {
        // 12:00:07 summer time: the offset of July (+2), whatever today's is.
        {"summer.amr", 1719828007, "1 Jul 2024 12:00:06"},
        {"midnight.amr", 1705273200, "15 Jan 2024"},
        {"one-second-past-midnight.amr", 1705273201, "15 Jan 2024"},
        // Outside the DOS range of 1980 to 2107: the true date.
        {"old.amr", 170839800, "1 Jun 1975 08:30:00"},
        {"future.amr", 5685411600, "1 Mar 2150 10:00:00"},
    };
    Start();
    for (const Case &c : cases) {
        const QString path = MakeFile(QString::fromLatin1(c.name), 1, c.modified);
        form->AddFile(path, false);
        QTreeWidgetItem *row = form->ListView->ItemOfPath(path);
        // Stops here if the row is missing, since the next line reads from it.
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(FileListView::Detail(row, FileListView::DateDetail), QString::fromLatin1(c.text)) << c.name;
    }
}

TEST_F(FileListTest, AddFillsTheRowAndTheCountText) {
    Start();
    // The text begins with a space, and "Files" is used from two on: none and one both say "File".
    EXPECT_EQ(CountText(), " 0 File");
    const QString first = MakeFile(QStringLiteral("media/first.amr"), 1536);
    // 3000000000 is beyond a signed 32-bit integer, so a size cut to 32 bits on its way into the
    // row would show in the text checked below.
    const QString big = MakeFile(QStringLiteral("media/big.amr"), 3000000000LL); // sparse
    form->AddFile(first, false);
    EXPECT_EQ(CountText(), " 1 File");
    form->AddFile(big, true);
    EXPECT_EQ(CountText(), " 2 Files");

    QTreeWidgetItem *row = form->ListView->Item(0);
    EXPECT_EQ(FileListView::Caption(row), "first.amr");
    EXPECT_EQ(FileListView::Detail(row, FileListView::FolderDetail), programDir.Path() + "media/");
    EXPECT_EQ(FileListView::Detail(row, FileListView::SizeDetail), "1.54 KB");
    EXPECT_EQ(FileListView::Detail(row, FileListView::DecodedFileDetail), "");
    // Must hold before images[0] is read on the next line.
    ASSERT_FALSE(form->ImageList3.images.isEmpty());
    // Equal cache keys mean that the row's icon shares its data with the list's image and is not a
    // separately built one.
    EXPECT_EQ(row->icon(0).cacheKey(), form->ImageList3.images[0].cacheKey()) << "the list's one file image";
    EXPECT_EQ(FileListView::Detail(form->ListView->Item(1), FileListView::SizeDetail), "3000.00 MB");
    EXPECT_EQ(form->ListView->ItemIndex(), 1) << "select = true selects the new row";
    EXPECT_TRUE(form->FModified);
}

// A row's texts set from outside replace what it shows; a new name or
// folder is its new full path.
TEST_F(FileListTest, TextsSetOnARowAreWhatItShows) {
    Start();
    const QString path = MakeFile(QStringLiteral("media/first.amr"), 1536, 1705273200);
    form->AddFile(path, false);
    QTreeWidgetItem *row = form->ListView->Item(0);
    // Columns 0 to 3 are name, folder, date and size. Only the first two take part in the path.
    row->setText(2, QStringLiteral("yesterday"));
    row->setText(3, QStringLiteral("small"));
    row->setText(0, QStringLiteral("second.amr"));
    // The path is the folder text followed directly by the name, so a folder text has to end in a
    // slash.
    EXPECT_EQ(FileListView::FullPath(row), programDir.Path() + "media/second.amr");
    row->setText(1, QStringLiteral("/elsewhere/"));
    EXPECT_EQ(FileListView::FullPath(row), "/elsewhere/second.amr");
    EXPECT_EQ(FileListView::Caption(row), "second.amr");
    EXPECT_EQ(FileListView::Detail(row, FileListView::FolderDetail), "/elsewhere/");
    EXPECT_EQ(FileListView::Detail(row, FileListView::DateDetail), "yesterday");
    EXPECT_EQ(FileListView::Detail(row, FileListView::SizeDetail), "small");
    // Reading through Qt's own data() must agree with the list's Caption().
    EXPECT_EQ(row->data(0, Qt::EditRole).toString(), "second.amr");
    // The lookup by path has to follow both renames; the old path must stop matching as well.
    EXPECT_EQ(form->ListView->ItemOfPath("/elsewhere/second.amr"), row) << "found by its new path";
    EXPECT_EQ(form->ListView->ItemOfPath(path), nullptr);
}

// However a row leaves the list, its path is free again: adding the file
// lists it anew instead of selecting a row that is gone.
TEST_F(FileListTest, RowsRemovedByAnyMeansAreNoLongerFoundByPath) {
    Start();
    const QString a = MakeFile(QStringLiteral("media/a.amr"));
    const QString b = MakeFile(QStringLiteral("media/b.amr"));
    // Four ways out: the list's own DeleteRow, taking the item and then deleting it, deleting an
    // item still in the tree, and clear(). The unary plus turns each lambda into a plain function
    // pointer; without it the four would have different types and the list could not be deduced.
    const auto removals = {
        +[](FileListView &list) { list.DeleteRow(0); },
        +[](FileListView &list) { delete list.takeTopLevelItem(0); },
        +[](FileListView &list) { delete list.Item(0); },
        +[](FileListView &list) { list.clear(); },
    };
    for (auto remove : removals) {
        form->AddFile(a, false);
        form->AddFile(b, false);
        remove(*form->ListView);
        EXPECT_EQ(form->ListView->ItemOfPath(a), nullptr);
        // A leftover entry for the old row would make AddFile select that row instead of adding
        // one, so the file would be absent from Rows().
        form->AddFile(a, false);
        ASSERT_NE(form->ListView->ItemOfPath(a), nullptr);
        EXPECT_EQ(FileListView::FullPath(form->ListView->ItemOfPath(a)), a);
        EXPECT_EQ(Rows().count(a), 1);
        // Row b outlives the first three removals; clearing gives each round an empty list, where
        // a is again row 0.
        form->ListView->clear();
    }
}

TEST_F(FileListTest, PathsThatAreNotAddedLeaveTheListAsItWas) {
    Start();
    const QString listed = MakeFile(QStringLiteral("media/a.amr"));
    // Names that differ only in case are two files and get two rows, which takes a file system
    // that tells them apart.
    const QString sameNameOtherCase = MakeFile(QStringLiteral("media/A.amr"));
    const QString newline = MakeFile(QStringLiteral("media/x\nfile9=forged.amr"));
    const QString carriageReturn = MakeFile(QStringLiteral("media/y\r.amr"));
    MakeFolder(QStringLiteral("media/folder.amr"));
    // Shows that the file with a line break in its name is really there, so it is refused for its
    // name and not because it is missing.
    ASSERT_TRUE(platform::FileExists(newline));
    form->AddFile(listed, false);
    form->AddFile(sameNameOtherCase, false);
    // The two adds above set the flag; cleared here, it shows whether a refused path sets it.
    form->FModified = false;
    form->StatusPanels[0]->setText(QStringLiteral("stale"));

    // In turn: no path, a missing file, a folder named like a file, a wildcard that would match
    // the listed files, and names holding a line feed or a carriage return.
    for (const QString &path :
         {QString(), programDir.Path() + "media/missing.amr", programDir.Path() + "media/folder.amr",
          programDir.Path() + "media/*.amr", newline, carriageReturn}) {
        form->AddFile(path, true);
        EXPECT_EQ(Rows(), (QStringList{listed, sameNameOtherCase})) << path.toStdString();
        EXPECT_EQ(CountText(), " 2 Files") << "the count text is refreshed";
        // Set again after each path, so that every refusal has to refresh the count by itself.
        form->StatusPanels[0]->setText(QStringLiteral("stale"));
    }
    EXPECT_FALSE(form->FModified);
    // Every path was given with select = true, yet a refused one selects nothing.
    EXPECT_EQ(form->ListView->ItemIndex(), -1);

    // A listed path selects its row, even with select = false, and changes nothing else.
    form->AddFile(listed, false);
    EXPECT_EQ(form->ListView->ItemIndex(), 0);
    EXPECT_EQ(Rows().size(), 2);
    // Still the text set at the end of the loop's last round: selecting a listed row does not
    // refresh the count.
    EXPECT_EQ(CountText(), "stale");
    EXPECT_FALSE(form->FModified);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(FileListTest, SelectingAListedRowDoesNotScrollTheList) {
    Start();
    for (int i = 0; i < 200; ++i)
        form->AddFile(MakeFile(QStringLiteral("media/%1.amr").arg(i)), false);
    // The window has to be shown for the scroll bar to get its range from the laid-out rows.
    form->show();
    QScrollBar *bar = form->ListView->verticalScrollBar();
    // If all the rows fitted, the bar would stay at 0 anyway and the check below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    EXPECT_TRUE(form->SelectExisting(programDir.Path() + "media/199.amr"));
    EXPECT_EQ(form->ListView->ItemIndex(), 199);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(form->SelectExisting(programDir.Path() + "media/200.amr"));
    EXPECT_EQ(form->ListView->ItemIndex(), 199) << "no match leaves the selection";
}

TEST_F(FileListTest, AddCommandRunsTheAmrOpenDialogAndKeepsItsLastName) {
    Start();
    const QString chosen = MakeFile(QStringLiteral("media/voice.amr"));
    dialogs.QueueFile(chosen);
    form->AddToolButton->click();
    EXPECT_EQ(Rows(), QStringList{chosen});
    EXPECT_EQ(form->ListView->ItemIndex(), 0);
    EXPECT_TRUE(form->FModified);

    // Cleared after the successful add, so that the cancelled dialog and the missing file can both
    // be seen to leave it alone.
    form->FModified = false;
    dialogs.QueueFile(std::nullopt); // cancelled
    form->AddAMRFile1->trigger();
    dialogs.QueueFile(programDir.Path() + "media/typed-but-missing.amr");
    form->AddToolButton->click();
    EXPECT_EQ(Rows(), QStringList{chosen});
    EXPECT_FALSE(form->FModified);
    EXPECT_TRUE(dialogs.messages.empty());

    // One dialog for each of the three commands, whether given by the button or by the AddAMRFile1
    // action.
    ASSERT_EQ(dialogs.fileDialogs.size(), 3u);
    for (const ShownFileDialog &shown : dialogs.fileDialogs) {
        EXPECT_EQ(shown.kind, platform::FileDialog::Kind::Open);
        EXPECT_EQ(shown.filter, "AMR Files (*.amr)|*.amr");
        EXPECT_EQ(shown.defaultExt, ".amr");
    }
    EXPECT_EQ(dialogs.fileDialogs[1].fileNameAtOpen, chosen);
    EXPECT_EQ(dialogs.fileDialogs[2].fileNameAtOpen, chosen) << "a cancel keeps the last name";
}

TEST_F(FileListTest, DeleteWithoutSelectionOnlySaysSo) {
    Start();
    form->AddFile(MakeFile(QStringLiteral("media/a.amr")), false);
    form->FModified = false;
    // A marker text: unlike a refused add, a Delete with nothing selected must not even rewrite
    // the count.
    form->StatusPanels[0]->setText(QStringLiteral("as it was"));
    form->DelToolButton->click();
    EXPECT_EQ(dialogs.Texts(), QStringList{"Please select one AMR file."});
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Kind::Plain);
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_EQ(CountText(), "as it was");
    EXPECT_FALSE(form->FModified);
}

TEST_F(FileListTest, DeleteRemovesOnlyTheSelectedRowNeverTheFile) {
    Start();
    const QString a = MakeFile(QStringLiteral("media/a.amr"));
    const QString b = MakeFile(QStringLiteral("media/b.amr"));
    form->AddFile(a, false);
    form->AddFile(b, false);
    form->FModified = false;
    // Both files were added with select = false, so a row has to be selected before Delete has one
    // to take.
    form->ListView->SetItemIndex(0);
    form->DeleteAMRFile1->trigger();
    EXPECT_EQ(Rows(), QStringList{b});
    EXPECT_EQ(CountText(), " 1 File");
    EXPECT_TRUE(form->FModified);
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(dialogs.messages.empty());
    // The path can be added again once its row is gone.
    form->AddFile(a, true);
    EXPECT_EQ(Rows(), (QStringList{b, a}));
}

// Delete takes the selected row and leaves no row selected, wherever the row
// stood: a second Delete, or a Play, then asks for a file and removes or
// plays no neighbour.
TEST_F(FileListTest, DeleteLeavesNoRowSelectedSoASecondDeleteOrPlayAsksForOne) {
    // First, middle and last row, each followed by both commands. After the first row goes, a
    // neighbour moves up to its index; after the last goes, the index is past the end.
    struct Case {
        int selected;
        const char *second; // the command given after the Delete
    } cases[] = {{0, "delete"}, {1, "delete"}, {2, "delete"}, {0, "play"}, {1, "play"}, {2, "play"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.selected << ", then " << c.second);
        Stop(); // saves the last case's list: each case starts from none
        // Start() would otherwise bring back the list just saved, and the rows would not match
        // paths.
        QFile::remove(programDir.StorePath());
        Start();
        form->show();
        QStringList paths;
        for (const char *name : {"a.amr", "b.amr", "c.amr"}) {
            paths.append(MakeFile(QStringLiteral("media/") + QLatin1String(name)));
            form->AddFile(paths.back(), false);
        }
        // Selected as a click selects: the row also becomes the current one.
        form->ListView->SetItemIndex(c.selected);
        ASSERT_EQ(form->ListView->ItemIndex(), c.selected);
        form->DelToolButton->click();
        // Lets pending events run, so a selection that moved to a neighbour only later would be
        // caught too.
        QApplication::processEvents();
        paths.removeAt(c.selected);
        EXPECT_EQ(Rows(), paths);
        EXPECT_EQ(form->ListView->ItemIndex(), -1);
        EXPECT_EQ(form->ListView->Selected(), nullptr);
        EXPECT_TRUE(dialogs.messages.empty());

        if (QLatin1String(c.second) == QLatin1String("delete"))
            form->DeleteAMRFile1->trigger();
        else
            form->PlayToolButton->click();
        EXPECT_EQ(dialogs.Texts(), QStringList{"Please select one AMR file."});
        EXPECT_EQ(Rows(), paths);
        EXPECT_FALSE(form->Timer->isActive()) << "nothing is decoded for playback";
        // The fixture's messages last through the whole loop, and the next case expects none after
        // its first Delete.
        dialogs.messages.clear();
    }
}

// Delete beside playback: the loaded row is followed when rows before it
// go, every removed row's decoded copy is deleted, and removing the loaded
// row stops its sound and resets the playback fields.
TEST_F(FileListTest, DeleteKeepsPlaybackOnTheLoadedRowAndCleansEveryCopy) {
    Start();
    const QString mp3 = programDir.Path() + "decoded/loaded.mp3";
    // ffmpeg does not create missing folders for its output.
    QDir().mkpath(programDir.Path() + "decoded");
    const int made = QProcess::execute(QStringLiteral("ffmpeg"),
                                       {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=44100:duration=5", "-ac", "2", mp3});
    ASSERT_EQ(made, 0) << "the ffmpeg tool makes the test's MP3";
    if (!dialogs.messages.empty())
        GTEST_SKIP() << "no audio device: " << dialogs.Texts().join(' ').toStdString();

    QStringList copies;
    // Rows 0 to 3 each get a decoded copy. Only row 2's is a real MP3, since it is the one played;
    // the others need only exist to be deleted.
    for (int i = 0; i < 4; ++i) {
        form->AddFile(MakeFile(QStringLiteral("media/%1.amr").arg(i)), false);
        copies.append(i == 2 ? mp3 : MakeFile(QStringLiteral("decoded/%1.mp3").arg(i)));
        FileListView::SetDetail(form->ListView->Item(i), FileListView::DecodedFileDetail, copies[i]);
    }
    // Offset 0 and length 0 play the whole file, and no loop flag is set, so the checks for
    // Playing have to come within the tone's five seconds.
    PlayStream = BASS_StreamCreateFile(false, platform::NativePath(mp3).constData(), 0, 0, 0);
    ASSERT_NE(PlayStream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(PlayStream, false));
    // The test starts the sound itself, so it must also fill in the fields that tie it to a row:
    // the file and index 2, the row holding that copy.
    form->FPlayFile = platform::NativePath(mp3);
    form->FPlayIndex = 2;

    // The loaded row moves from 2 to 1, and its sound must go on.
    DeleteRow(0);
    EXPECT_EQ(form->FPlayIndex, 1);
    EXPECT_FALSE(QFile::exists(copies[0])) << "a removed row's copy goes with it";
    EXPECT_EQ(audio_test::StreamState(PlayStream), audio_test::ChannelState::Playing);

    // Row 2 is now the one first added as row 3, which is why copies[3] goes. A row after the
    // loaded one leaves the index as it is.
    DeleteRow(form->FPlayIndex + 1); // the row after the loaded one
    EXPECT_EQ(form->FPlayIndex, 1);
    EXPECT_FALSE(QFile::exists(copies[3]));
    EXPECT_EQ(audio_test::StreamState(PlayStream), audio_test::ChannelState::Playing);

    // Removes the row first added as row 1, leaving the loaded one alone at index 0.
    DeleteRow(0);
    EXPECT_EQ(form->FPlayIndex, 0);
    EXPECT_EQ(FileListView::Caption(form->ListView->Item(0)), "2.amr");

    // Kept so that the sound's state can be asked for, and the handle compared, whatever the
    // removal does to PlayStream.
    const HSTREAM stream = PlayStream;
    DeleteRow(0);
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(audio_test::StreamState(stream), audio_test::ChannelState::Stopped) << "stopped, not freed";
    EXPECT_EQ(PlayStream, stream);
    EXPECT_EQ(form->FPlayIndex, -1);
    EXPECT_TRUE(form->FPlayFile.isEmpty());
    // Includes the loaded MP3, which is deleted although its stream still exists.
    for (const QString &copy : copies)
        EXPECT_FALSE(QFile::exists(copy)) << copy.toStdString();
}

} // namespace

// Rows renamed onto one path, and then away or deleted, leave the path index
// naming only rows that are listed, each under the path it has.
TEST_F(FileListTest, RowsRenamedToOnePathStayFoundAndLeaveNoEntryBehind) {
    Start();
    const QString a = MakeFile(QStringLiteral("media/a.amr"));
    const QString b = MakeFile(QStringLiteral("media/b.amr"));
    form->AddFile(a, false);
    form->AddFile(b, false);
    QTreeWidgetItem *first = form->ListView->Item(0);
    QTreeWidgetItem *second = form->ListView->Item(1);
    // Both rows now have the path of a.amr, so the index has to cope with two rows under one path.
    second->setText(0, QStringLiteral("a.amr"));
    EXPECT_EQ(form->ListView->ItemOfPath(a), second) << "the row renamed last is found";
    EXPECT_EQ(form->ListView->ItemOfPath(b), nullptr);
    // Moving the later row away must not take the shared path's entry with it, because the first
    // row still has that path.
    second->setText(0, QStringLiteral("c.amr"));
    EXPECT_EQ(form->ListView->ItemOfPath(a), first) << "the other row of that path is found again";
    first->setText(1, QStringLiteral("/elsewhere/"));
    EXPECT_EQ(form->ListView->ItemOfPath(a), nullptr);
    EXPECT_EQ(form->ListView->ItemOfPath(QStringLiteral("/elsewhere/a.amr")), first);
    // Done in two steps, so the row is briefly /elsewhere/c.amr before it joins the first row at
    // /elsewhere/a.amr.
    second->setText(1, QStringLiteral("/elsewhere/"));
    second->setText(0, QStringLiteral("a.amr"));
    // Deletes the row renamed last, which is the one a lookup would have found; the lookup must
    // fall back to the row that remains.
    form->ListView->DeleteRow(1);
    EXPECT_EQ(form->ListView->ItemOfPath(QStringLiteral("/elsewhere/a.amr")), first);
    form->ListView->DeleteRow(0);
    EXPECT_EQ(form->ListView->ItemOfPath(QStringLiteral("/elsewhere/a.amr")), nullptr);
    form->AddFile(a, false);
    EXPECT_EQ(Rows(), QStringList{a}) << "the file is listed anew, not taken for a deleted row";
}
