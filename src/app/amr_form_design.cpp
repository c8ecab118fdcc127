// SPDX-License-Identifier: GPL-3.0-or-later
// The window's design: every component with its settings, and which handler
// each control runs.
#include "app/amr_form.h"
#include "app/busy_mode.h"
#include "app/command_dispatch.h"
#include "app/web_addresses.h"
#include "platform/transcoder_contract.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kToolButtonSize{68, 41};
constexpr int kToolSeparatorWidth = 8;
constexpr QSize kClientArea{592, 396};
constexpr int kStatusPanelHeight = 14;

// The window's font: Tahoma 8 pt where installed, else the closest sans
// face. DejaVu Sans Condensed comes nearest to Tahoma's width, so the
// longest tool-button captions still fit their 68-pixel buttons.
QFont WindowFont() {
    const QStringList installed = QFontDatabase::families();
    for (const char *family : {"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans", "Noto Sans", "Liberation Sans"}) {
        if (installed.contains(QLatin1String(family)))
            return QFont(QLatin1String(family), 8);
    }
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The tool bar's own metrics: no frame, margin or spacing around its items,
// so the buttons sit edge to edge in the band as the design lays them out.
// Set on the tool bar alone; the buttons keep the application's style.
class FlushToolBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        switch (metric) {
        case PM_ToolBarFrameWidth:
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// The size grip at its picture's own size (13 x 13), without the margin
// some styles add, so that it does not make the status bar taller.
class PlainSizeGripStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override {
        if (type == CT_SizeGrip)
            return size;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// An 8-pixel gap with the style's etched line, as between tool-bar groups.
class ToolBarSeparator : public QWidget {
public:
    explicit ToolBarSeparator(QWidget *parent) : QWidget(parent) { setFixedWidth(kToolSeparatorWidth); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.state |= QStyle::State_Horizontal;
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, &painter, this);
    }
};

QToolButton *AddButton(QToolBar *bar, const char *name, const QString &caption, const QIcon &icon) {
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(bar->iconSize());
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(kToolButtonSize);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(button);
    return button;
}

QAction *AddSeparator(QToolBar *bar, const char *name) {
    QAction *action = bar->addWidget(new ToolBarSeparator(bar));
    action->setObjectName(QLatin1String(name));
    action->setSeparator(true);
    return action;
}

QAction *AddItem(QMenu *menu, const char *name, const QString &caption, bool visible = true) {
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setVisible(visible);
    return action;
}

QAction *AddMenuSeparator(QMenu *menu, const char *name) {
    QAction *action = menu->addSeparator();
    action->setObjectName(QLatin1String(name));
    return action;
}

QIcon SvgIcon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))); }

} // namespace

// The pictures live in the static core library, whose resource initialiser
// the linker would drop unless something refers to it.
static void InitResources() { Q_INIT_RESOURCE(resources); }

TAMRForm::TAMRForm(QWidget *parent) : QMainWindow(parent) {
    InitResources();
    BuildDesign();
    WireCommands();
    FormCreate(this);
}

TAMRForm::~TAMRForm() { FormDestroy(this); }

void TAMRForm::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    FormResize(this);
}

void TAMRForm::BuildDesign() {
    setObjectName(QStringLiteral("AMRForm"));
    setWindowTitle(QStringLiteral("Sibrelo"));
    setWindowIcon(SvgIcon("sibrelo"));
    setFont(WindowFont());

    // Image lists, drawn from SVG so they stay crisp at any scale.
    ImageList0.size = QSize(27, 21);
    for (const char *name : {"add", "delete", "play", "pause", "from-amr", "to-amr"})
        ImageList0.images.append(SvgIcon(name));
    ImageList3.size = QSize(16, 16);
    ImageList3.images.append(SvgIcon("row"));

    // The client area: everything below the menu bar. The cool bar and the
    // list stack in it; the progress panel is placed in its coordinates.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    BuildCoolBar(client);
    column->addWidget(CoolBar);

    // The list fills the space between the cool bar and the status bar.
    // Rows carry the row image from ImageList3 (AddFile sets it).
    ListView = new FileListView(client);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setIconSize(ImageList3.size);
    column->addWidget(ListView, 1);
    setCentralWidget(client);

    BuildStatusBar();
    BuildLogPanel(client);
    BuildMainMenu();

    // The poll timer, disabled until a job runs.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(transcoder_contract::kWindowTickMs);

    DescribeForScreenReaders();

    // The client area is 592 x 396; the menu bar comes on top of it.
    resize(kClientArea.width(), kClientArea.height() + MainMenu->sizeHint().height());
}

void TAMRForm::BuildCoolBar(QWidget *client) {
    // Cool bar with the tool bar in its one band.
    CoolBar = new QFrame(client);
    CoolBar->setObjectName(QStringLiteral("CoolBar"));
    CoolBar->setFrameShape(QFrame::StyledPanel);
    CoolBar->setFrameShadow(QFrame::Raised);
    auto *band = new QHBoxLayout(CoolBar);
    // 45 pixels high: the 41-pixel band inside a 1-pixel margin and frame.
    band->setContentsMargins(1, 1, 1, 1);
    band->setSpacing(0);

    // The tool bar: ten items, captions beneath 27 x 21 images.
    ToolBar = new QToolBar(CoolBar);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    auto *toolBarStyle = new FlushToolBarStyle;
    toolBarStyle->setParent(ToolBar);
    ToolBar->setStyle(toolBarStyle);
    ToolBar->setIconSize(ImageList0.size);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setMinimumHeight(kToolButtonSize.height());
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setContentsMargins(0, 0, 0, 0);
    band->addWidget(ToolBar);
    band->addStretch(1);
    const QList<QIcon> &img = ImageList0.images;
    AddToolButton = AddButton(ToolBar, "AddToolButton", QStringLiteral("添加"), img[0]);
    DelToolButton = AddButton(ToolBar, "DelToolButton", QStringLiteral("删除全部"), img[1]);
    ToolButton1 = AddSeparator(ToolBar, "ToolButton1");
    PlayToolButton = AddButton(ToolBar, "PlayToolButton", QStringLiteral("播放"), img[2]);
    PauseToolButton = AddButton(ToolBar, "PauseToolButton", QStringLiteral("暂停"), img[3]);
    AMRtoMP3ToolButton = AddButton(ToolBar, "AMRtoMP3ToolButton", QStringLiteral("AMR 转 MP3"), img[4]);
    ToolButton2 = AddSeparator(ToolBar, "ToolButton2");
    AMRtoWAVToolButton = AddButton(ToolBar, "AMRtoWAVToolButton", QStringLiteral("AMR 转 WAV"), img[4]);
    MP3toAMRToolButton = AddButton(ToolBar, "MP3toAMRToolButton", QStringLiteral("MP3 转 AMR"), img[5]);
    WAVtoAMRToolButton = AddButton(ToolBar, "WAVtoAMRToolButton", QStringLiteral("WAV 转 AMR"), img[5]);
}

void TAMRForm::BuildStatusBar() {
    // Status bar with three panels.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(true);
    // The bar is 19 pixels high: QStatusBar keeps 3 pixels above and 2 below
    // one row of panels 14 high, and its size grip and panels must not ask
    // for more (a larger font still gets its room).
    auto *gripStyle = new PlainSizeGripStyle;
    gripStyle->setParent(StatusBar);
    if (auto *grip = StatusBar->findChild<QSizeGrip *>())
        grip->setStyle(gripStyle);
    const int panelHeight = qMax(kStatusPanelHeight, StatusBar->fontMetrics().height());
    const int widths[3] = {120, 80, 200};
    const QString texts[3] = {QString(), QStringLiteral("Freeware"), QString::fromLatin1(kStatusWebAddress)};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(texts[i], StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusPanels[i]->setMaximumHeight(panelHeight);
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        StatusPanels[i]->setIndent(2);
        StatusBar->addWidget(StatusPanels[i]);
    }
    setStatusBar(StatusBar);
}

void TAMRForm::BuildLogPanel(QWidget *client) {
    // The progress panel: a direct child of the client area, created
    // after the list so that it lies above it.
    LogPanel = new QLabel(client);
    LogPanel->setObjectName(QStringLiteral("LogPanel"));
    LogPanel->setGeometry(184, 160, 233, 41);
    LogPanel->setAlignment(Qt::AlignCenter);
    // It shows text a job printed: characters only, never markup to render
    // or images to load.
    LogPanel->setTextFormat(Qt::PlainText);
    LogPanel->setFrameShape(QFrame::Panel);
    LogPanel->setFrameShadow(QFrame::Raised);
    LogPanel->setLineWidth(1);
    LogPanel->setAutoFillBackground(true);
    LogPanel->hide();
    LogPanel->raise();
}

void TAMRForm::BuildMainMenu() {
    // Main menu. Its bar keeps the desktop's menu font.
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->setFont(QApplication::font(MainMenu));
    FileMenuItem = MainMenu->addMenu(QStringLiteral("&文件"));
    FileMenuItem->setObjectName(QStringLiteral("FileMenuItem"));
    AddAMRFile1 = AddItem(FileMenuItem, "AddAMRFile1", QStringLiteral("添加 AMR 文件"));
    DeleteAMRFile1 = AddItem(FileMenuItem, "DeleteAMRFile1", QStringLiteral("删除 AMR 文件"));
    N1 = AddMenuSeparator(FileMenuItem, "N1");
    PlayAMRFile1 = AddItem(FileMenuItem, "PlayAMRFile1", QStringLiteral("播放"));
    Pasue1 = AddItem(FileMenuItem, "Pasue1", QStringLiteral("暂停"));
    N3 = AddMenuSeparator(FileMenuItem, "N3");
    Exit1 = AddItem(FileMenuItem, "Exit1", QStringLiteral("&退出"));

    Convert1 = MainMenu->addMenu(QStringLiteral("&转换 "));
    Convert1->setObjectName(QStringLiteral("Convert1"));
    AMRtoMP31 = AddItem(Convert1, "AMRtoMP31", QStringLiteral("AMR 转 MP3"));
    AMRtoWAV1 = AddItem(Convert1, "AMRtoWAV1", QStringLiteral("AMR 转 WAV"));
    // The WMA, OGG, RM and MIDI entries are complete commands that the
    // menu never shows.
    AMRtoWMA1 = AddItem(Convert1, "AMRtoWMA1", QStringLiteral("AMR 转 WMA"), false);
    AMRtoOGG1 = AddItem(Convert1, "AMRtoOGG1", QStringLiteral("AMR 转 OGG"), false);
    AMRtoRM1 = AddItem(Convert1, "AMRtoRM1", QStringLiteral("AMR 转 RM"), false);
    AMRtoMIDI1 = AddItem(Convert1, "AMRtoMIDI1", QStringLiteral("AMR 转 MIDI"), false);
    N2 = AddMenuSeparator(Convert1, "N2");
    MP3toAMR1 = AddItem(Convert1, "MP3toAMR1", QStringLiteral("MP3 转 AMR"));
    WAVtoAMR1 = AddItem(Convert1, "WAVtoAMR1", QStringLiteral("WAV 转 AMR"));
    WMAtoAMR1 = AddItem(Convert1, "WMAtoAMR1", QStringLiteral("WMA 转 AMR"), false);
    OGGtoAMR1 = AddItem(Convert1, "OGGtoAMR1", QStringLiteral("OGG 转 AMR"), false);
    RMtoAMR1 = AddItem(Convert1, "RMtoAMR1", QStringLiteral("RM 转 AMR"), false);
    MIDItoAMR1 = AddItem(Convert1, "MIDItoAMR1", QStringLiteral("MIDI 转 AMR"), false);

    HelpMenuItem = MainMenu->addMenu(QStringLiteral("&帮助"));
    HelpMenuItem->setObjectName(QStringLiteral("HelpMenuItem"));
    SibreloHomePage1 = AddItem(HelpMenuItem, "SibreloHomePage1", QStringLiteral("Sibrelo首页"));
    N4 = AddMenuSeparator(HelpMenuItem, "N4");
    About1 = AddItem(HelpMenuItem, "About1", QStringLiteral("&关于"));
}

void TAMRForm::DescribeForScreenReaders() {
    // What screen readers announce. The panels are read by their own text,
    // so they get a description of what that text is instead of a name.
    ToolBar->setAccessibleName(QStringLiteral("Tool bar"));
    ListView->setAccessibleName(QStringLiteral("File list"));
    StatusBar->setAccessibleName(QStringLiteral("Status bar"));
    const char *panelDescriptions[3] = {"File count", "License", "Web address"};
    for (int i = 0; i < 3; ++i)
        StatusPanels[i]->setAccessibleDescription(QLatin1String(panelDescriptions[i]));
    LogPanel->setAccessibleDescription(QStringLiteral("Progress"));
}

void TAMRForm::WireCommands() {
    auto bind = [this](QToolButton *button, FormHandler handler) {
        connect(button, &QToolButton::clicked, this, [this, button, handler] { RunCommand(*this, button, handler); });
    };
    auto bindItem = [this](QAction *action, FormHandler handler) {
        connect(action, &QAction::triggered, this, [this, action, handler] { RunCommand(*this, action, handler); });
    };

    bind(AddToolButton, &TAMRForm::AddToolButtonClick);
    bind(DelToolButton, &TAMRForm::DelToolButtonClick);
    bind(PlayToolButton, &TAMRForm::PlayToolButtonClick);
    bind(PauseToolButton, &TAMRForm::PauseToolButtonClick);
    bind(AMRtoMP3ToolButton, &TAMRForm::AMRtoMP3ToolButtonClick);
    bind(AMRtoWAVToolButton, &TAMRForm::AMRtoWAVToolButtonClick);
    bind(MP3toAMRToolButton, &TAMRForm::MP3toAMRToolButtonClick);
    bind(WAVtoAMRToolButton, &TAMRForm::WAVtoAMRToolButtonClick);

    bindItem(AddAMRFile1, &TAMRForm::AddToolButtonClick);
    bindItem(DeleteAMRFile1, &TAMRForm::DelToolButtonClick);
    bindItem(PlayAMRFile1, &TAMRForm::PlayToolButtonClick);
    bindItem(Pasue1, &TAMRForm::PauseToolButtonClick);
    bindItem(Exit1, &TAMRForm::Exit1Click);
    bindItem(AMRtoMP31, &TAMRForm::AMRtoMP31Click);
    bindItem(AMRtoWAV1, &TAMRForm::AMRtoWAV1Click);
    bindItem(AMRtoWMA1, &TAMRForm::AMRtoWMA1Click);
    bindItem(AMRtoOGG1, &TAMRForm::AMRtoOGG1Click);
    bindItem(AMRtoRM1, &TAMRForm::AMRtoRM1Click);
    bindItem(AMRtoMIDI1, &TAMRForm::AMRtoMIDI1Click);
    bindItem(MP3toAMR1, &TAMRForm::MP3toAMR1Click);
    bindItem(WAVtoAMR1, &TAMRForm::WAVtoAMR1Click);
    bindItem(WMAtoAMR1, &TAMRForm::WMAtoAMR1Click);
    bindItem(OGGtoAMR1, &TAMRForm::OGGtoAMR1Click);
    bindItem(RMtoAMR1, &TAMRForm::RMtoAMR1Click);
    bindItem(MIDItoAMR1, &TAMRForm::MIDItoAMR1Click);
    bindItem(SibreloHomePage1, &TAMRForm::SibreloHomePage1Click);
    bindItem(About1, &TAMRForm::About1Click);

    // A double click plays, on a row or on the empty space below the rows.
    connect(ListView, &FileListView::DoubleClicked, this,
            [this] { RunCommand(*this, ListView, &TAMRForm::PlayToolButtonClick); });
    // Return and Enter play as a double click does; the Delete key runs the
    // Delete command. The menu items stay without shortcut keys.
    connect(ListView, &FileListView::PlayKeyPressed, this,
            [this] { RunCommand(*this, ListView, &TAMRForm::PlayToolButtonClick); });
    connect(ListView, &FileListView::DeleteKeyPressed, this,
            [this] { RunCommand(*this, ListView, &TAMRForm::DelToolButtonClick); });
    connect(Timer, &QTimer::timeout, this, [this] { RunCommand(*this, Timer, &TAMRForm::TimerTimer); });

    // Files dropped from a file manager are added as the Add command adds
    // one, selecting each. Folders are skipped: the Add command only ever
    // yields files. Nothing is added while a job runs.
    connect(ListView, &FileListView::FilesDropped, this, [this](const QStringList &paths) {
        if (IsBusy(*this))
            return;
        for (const QString &path : paths)
            if (!QFileInfo(path).isDir())
                AddFile(path, true);
    });
}
