// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window. It owns every control and the program's whole state, and
// every command is one of its handler methods. The methods live beside the
// subsystem they belong to: app/ (start-up, shutdown, design, busy mode,
// About/home page/Exit), filelist/, transcode/, playback/, convert/.
//
// The component names are fixed by the window's design (tests and the
// accessibility tree find the controls by them). Those that do not explain
// themselves:
//   N1-N4        menu separators (N1, N3 in the File menu, N2 in Convert1, N4 in Help)
//   ToolButton1, ToolButton2  tool-bar separators
//   Convert1     the Convert menu (转换); FileMenuItem and HelpMenuItem are the others
//   Pasue1       the File menu's Pause item; the misspelling is the design's name
//   DelToolButton  captioned "Delete all" (删除全部), yet it deletes the selected row only
//   ImageList0   the tool-bar images, 27 x 21; ImageList3 the row image, 16 x 16
//   OpenDialog   Add's dialog; SaveDialog the target of a conversion from AMR;
//                OpenDialog1 the source and SaveDialog1 the target of one to AMR
//   Timer        the poll timer of a running transcoder job

#include "filelist/file_list_view.h"
#include "filelist/store_location.h"
#include "filelist/stored_list.h"
#include "platform/bass.h"
#include "platform/file_dialog.h"
#include "platform/process.h"
#include "transcode/job_transcript.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
struct stat;

// A set of same-sized images, drawn from SVG resources.
struct ImageList {
    QSize size;
    QList<QIcon> images;
};

class TAMRForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TAMRForm(QWidget *parent = nullptr);
    ~TAMRForm() override;

    // ---- Components ----
    QFrame *CoolBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QToolButton *AddToolButton = nullptr;
    QToolButton *DelToolButton = nullptr;
    QAction *ToolButton1 = nullptr; // separator
    QToolButton *PlayToolButton = nullptr;
    QToolButton *PauseToolButton = nullptr;
    QToolButton *AMRtoMP3ToolButton = nullptr;
    QAction *ToolButton2 = nullptr; // separator
    QToolButton *AMRtoWAVToolButton = nullptr;
    QToolButton *MP3toAMRToolButton = nullptr;
    QToolButton *WAVtoAMRToolButton = nullptr;
    FileListView *ListView = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanels[3] = {nullptr, nullptr, nullptr};
    QLabel *LogPanel = nullptr;
    QMenuBar *MainMenu = nullptr;
    QMenu *FileMenuItem = nullptr;
    QAction *AddAMRFile1 = nullptr;
    QAction *DeleteAMRFile1 = nullptr;
    QAction *N1 = nullptr;
    QAction *PlayAMRFile1 = nullptr;
    QAction *Pasue1 = nullptr;
    QAction *N3 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *Convert1 = nullptr;
    QAction *AMRtoMP31 = nullptr;
    QAction *AMRtoWAV1 = nullptr;
    QAction *AMRtoWMA1 = nullptr;
    QAction *AMRtoOGG1 = nullptr;
    QAction *AMRtoRM1 = nullptr;
    QAction *AMRtoMIDI1 = nullptr;
    QAction *N2 = nullptr;
    QAction *MP3toAMR1 = nullptr;
    QAction *WAVtoAMR1 = nullptr;
    QAction *WMAtoAMR1 = nullptr;
    QAction *OGGtoAMR1 = nullptr;
    QAction *RMtoAMR1 = nullptr;
    QAction *MIDItoAMR1 = nullptr;
    QMenu *HelpMenuItem = nullptr;
    QAction *SibreloHomePage1 = nullptr;
    QAction *N4 = nullptr;
    QAction *About1 = nullptr;
    ImageList ImageList0; // tool-bar images, 27 x 21
    ImageList ImageList3; // row image, 16 x 16
    QTimer *Timer = nullptr;
    platform::FileDialog OpenDialog{platform::FileDialog::Kind::Open, QStringLiteral(".amr"),
                                    QStringLiteral("AMR Files (*.amr)|*.amr")};
    platform::FileDialog SaveDialog{platform::FileDialog::Kind::Save, QStringLiteral(".mp3"),
                                    QStringLiteral("MP3 Files (*.mp3)|*.mp3")};
    platform::FileDialog OpenDialog1{platform::FileDialog::Kind::Open, QStringLiteral(".mp3"),
                                     QStringLiteral("MP3 Files (*.mp3)|*.mp3")};
    platform::FileDialog SaveDialog1{platform::FileDialog::Kind::Save, QStringLiteral(".amr"),
                                     QStringLiteral("AMR Files (*.amr)|*.amr")};

    // ---- Window state record ----
    QString FAppDir;
    QString FOutFile;
    QByteArray FPlayFile;
    platform::PipeHandle FReadPipe = 0;
    platform::PipeHandle FInputRead = 0;
    platform::PipeHandle FWritePipe = 0;
    platform::PipeHandle FInputWrite = 0;
    uint32_t FBufSize = 0;
    platform::SecurityAttributes FSecurity;
    platform::ProcessInformation FProcessInfo;
    bool FInTimer = false;
    bool FModified = false;
    int32_t FPlayIndex = 0;
    int32_t FDecodeIndex = 0;
    bool FConvertFromAMR = false;
    bool FConvertToAMR = false;
    // Where the list store lies (beside the program, or per user), fixed
    // once at start-up from the program folder.
    filelist::StoreLayout FStoreLayout = filelist::StoreLayout::BesideProgram;
    // Set when the last load of the list store stopped on an error: the list
    // then lacks stored entries, and writing it back would lose them.
    bool FStoreIncomplete = false;
    // Set when the store exists but could not be read: it is never written
    // over, since the user's list may still be in it.
    bool FStoreUnreadable = false;
    // The stored list as the load found it (or the last save wrote it), with
    // the entries this window does not list and why, so that a save can
    // tell what another window wrote into the store meanwhile.
    filelist::StoredListBaseline FStoreBaseline;
    // Set while a load adds its rows: nothing is painted meanwhile, so the
    // count text is written once at the end instead of for every row.
    bool FCountRefreshDeferred = false;
    // The running or last job's command and output, for the log.
    JobTranscript FJobTranscript;

    // ---- app/ ----
    void FormCreate(QObject *sender);
    void FormDestroy(QObject *sender);
    void FormResize(QObject *sender);
    void EnableControls(bool enable);
    void About1Click(QObject *sender);
    void SibreloHomePage1Click(QObject *sender);
    void Exit1Click(QObject *sender);

    // ---- filelist/ ----
    void AddFile(const QString &path, bool select);
    // Adds each path as AddFile(path, false) would, in one insertion into
    // the list. With notes, each path left out is noted there as missing or
    // as never listed (its file could not be checked).
    void AddFiles(const QStringList &paths, filelist::StoredListBaseline *notes = nullptr);
    bool SelectExisting(const QString &path);
    void UpdateFileCount();
    void AddToolButtonClick(QObject *sender);
    void DelToolButtonClick(QObject *sender);
    void LoadListStore();
    void SaveListStore();

    // ---- transcode/ ----
    bool DecoderFilesExist() const;
    void StartDecoder(const QStringList &command);
    void TimerTimer(QObject *sender);
    // The four fields that describe a job: its output file, the list row it
    // decodes for playback (-1: none) and its direction. Set as a job starts,
    // cleared as it ends.
    void SetJobFields(const QString &outFile, int32_t decodeIndex, bool fromAmr, bool toAmr);
    void ClearJobFields();
    // The tick's steps, in the order it takes them.
    void ShowJobProgress(const QString &text);
    bool ChildHasEnded(std::optional<uint32_t> &exitCode) const;
    void EndJob(bool childFailed);
    void JudgeJobOutput(bool childFailed);
    void HandOverJobOutput();
    void LeaveJobBusyMode();
    void ReadPipeText(platform::PipeHandle pipe, QString &text);
    // The 1-based position of find in text at or after start; 0 when none.
    static int32_t PosFrom(const QString &find, const QString &text, int32_t start);
    // Opens the file to measure it, so a missing or unreadable output raises
    // instead of reading as empty (QFileInfo::size would answer 0).
    static int64_t FileSizeOf(const QString &path);

    // ---- playback/ ----
    void PlayToolButtonClick(QObject *sender);
    // Play's two branches: a row with its decoded copy plays it (opened
    // unless it is the stream loaded); a row without one has the
    // transcoder decode it, and the job's end plays it.
    void PlayDecodedCopy(const QString &decodedFile, int32_t index);
    void DecodeForPlay(const QTreeWidgetItem *row, int32_t index);
    void PauseToolButtonClick(QObject *sender);
    QString GetTempDirectory() const;
    QString MakeUniqueFileName(const QString &name) const;

    // ---- convert/ ----
    void ConvertFromAMR(const QString &ext, const QString &filter);
    void ConvertToAMR(const QString &ext, const QString &filter);
    void AMRtoMP3ToolButtonClick(QObject *sender);
    void AMRtoMP31Click(QObject *sender);
    void AMRtoWAVToolButtonClick(QObject *sender);
    void AMRtoWAV1Click(QObject *sender);
    void AMRtoWMA1Click(QObject *sender);
    void AMRtoOGG1Click(QObject *sender);
    void AMRtoRM1Click(QObject *sender);
    void AMRtoMIDI1Click(QObject *sender);
    void MP3toAMRToolButtonClick(QObject *sender);
    void MP3toAMR1Click(QObject *sender);
    void WAVtoAMRToolButtonClick(QObject *sender);
    void WAVtoAMR1Click(QObject *sender);
    void WMAtoAMR1Click(QObject *sender);
    void OGGtoAMR1Click(QObject *sender);
    void RMtoAMR1Click(QObject *sender);
    void MIDItoAMR1Click(QObject *sender);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Shrinks and moves the window, where needed, so that it lies within the
    // available area of its screen.
    void FitIntoScreen();
    // The row of a listed file with that status, not yet in the list.
    QTreeWidgetItem *NewFileRow(const QString &path, const struct stat &st);
    void BuildDesign();
    // BuildDesign's parts, in the order it makes them.
    void BuildCoolBar(QWidget *client);
    void BuildStatusBar();
    void BuildLogPanel(QWidget *client);
    void BuildMainMenu();
    void DescribeForScreenReaders();
    void WireCommands();
};

// The one main window.
extern TAMRForm *AMRForm;
// The program's one playback stream; 0: none.
extern HSTREAM PlayStream;
