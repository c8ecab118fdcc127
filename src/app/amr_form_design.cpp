// The window's design: every component with its settings, and which handler
// each control runs.
#include "app/amr_form.h"
#include "app/web_addresses.h"

#include <QAction>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

QToolButton *AddButton(QToolBar *bar, const char *name, const QString &caption, const QIcon &icon) {
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(68, 41);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

QAction *AddSeparator(QToolBar *bar, const char *name) {
    auto *spacer = new QWidget(bar);
    spacer->setFixedWidth(8);
    QAction *action = bar->addWidget(spacer);
    action->setObjectName(QString::fromLatin1(name));
    action->setSeparator(true);
    return action;
}

QAction *AddItem(QMenu *menu, const char *name, const QString &caption, bool visible = true) {
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setVisible(visible);
    return action;
}

QAction *AddMenuSeparator(QMenu *menu, const char *name) {
    QAction *action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QIcon SvgIcon(const QString &resource) { return QIcon(resource); }

} // namespace

TAMRForm::TAMRForm(QWidget *parent) : QMainWindow(parent) {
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
    setWindowIcon(SvgIcon(QStringLiteral(":/icons/sibrelo.svg")));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        font.setStyleHint(QFont::SansSerif);
    setFont(font);

    ImageList0.size = QSize(27, 21);
    for (const char *name : {"add", "delete", "play", "pause", "from-amr", "to-amr"})
        ImageList0.images.append(SvgIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))));
    ImageList3.size = QSize(16, 16);
    ImageList3.images.append(SvgIcon(QStringLiteral(":/icons/row.svg")));

    // 1. Cool bar with the tool bar in its one band.
    CoolBar = new QFrame(this);
    CoolBar->setObjectName(QStringLiteral("CoolBar"));
    CoolBar->setFrameShape(QFrame::StyledPanel);
    CoolBar->setMinimumHeight(45);
    auto *band = new QHBoxLayout(CoolBar);
    band->setContentsMargins(2, 2, 2, 2);
    ToolBar = new QToolBar(CoolBar);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(ImageList0.size);
    ToolBar->setMinimumHeight(41);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    band->addWidget(ToolBar);
    band->addStretch(1);
    const auto &img = ImageList0.images;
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

    // 3. The list fills the space between the cool bar and the status bar.
    auto *client = new QWidget(this);
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(CoolBar);
    ListView = new FileListView(client);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setIconSize(ImageList3.size);
    column->addWidget(ListView, 1);
    setCentralWidget(client);

    // 4. Status bar with three panels.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(true);
    const int widths[3] = {120, 80, 200};
    const QString texts[3] = {QString(), QStringLiteral("Freeware"), QString::fromLatin1(kStatusWebAddress)};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(texts[i], StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        StatusBar->addWidget(StatusPanels[i]);
    }
    setStatusBar(StatusBar);

    // 5. The progress panel, a direct child of the window above the list.
    LogPanel = new QLabel(this);
    LogPanel->setObjectName(QStringLiteral("LogPanel"));
    LogPanel->setGeometry(184, 160, 233, 41);
    LogPanel->setAlignment(Qt::AlignCenter);
    LogPanel->setFrameShape(QFrame::Panel);
    LogPanel->setFrameShadow(QFrame::Raised);
    LogPanel->setLineWidth(2);
    LogPanel->setAutoFillBackground(true);
    LogPanel->hide();
    LogPanel->raise();

    // 6. Main menu.
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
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

    // 8. The poll timer, disabled until a job runs.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);

    // Client area 592 x 396 below the menu bar.
    resize(592, 396 + MainMenu->sizeHint().height());
}

void TAMRForm::WireCommands() {
    auto bind = [this](QToolButton *button, void (TAMRForm::*handler)(QObject *)) {
        connect(button, &QToolButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
    };
    auto bindItem = [this](QAction *action, void (TAMRForm::*handler)(QObject *)) {
        connect(action, &QAction::triggered, this, [this, action, handler] { (this->*handler)(action); });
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

    connect(ListView, &FileListView::DoubleClicked, this, [this] { PlayToolButtonClick(ListView); });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(Timer); });
}
