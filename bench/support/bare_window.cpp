// SPDX-License-Identifier: GPL-3.0-or-later
#include "bare_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace bench {
namespace {

// Sibrelo's window font: the first of these installed, at 8 points.
QFont SibrelosFont() {
    // The order of the names is the preference: with both DejaVu Sans and Noto Sans installed,
    // DejaVu Sans wins.
    const QStringList installed = QFontDatabase::families();
    for (const char *family : {"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans", "Noto Sans", "Liberation Sans"})
        if (installed.contains(QLatin1String(family)))
            return QFont(QLatin1String(family), 8);
    // With none of them installed, Qt's own font matching settles what this generic name gives.
    return QFont(QStringLiteral("Sans Serif"), 8);
}

// The name "add" reads :/icons/add.svg. Images in a static library must be registered with
// Q_INIT_RESOURCE first, as window_show_bench does before it makes the window.
QIcon SvgIcon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))); }

} // namespace

BareWindow::BareWindow(Look look) {
    const bool sibrelos = look == Look::Sibrelos;
    if (sibrelos) {
        setFont(SibrelosFont());
        setWindowIcon(SvgIcon("sibrelo"));
    }
    auto *client = new QWidget(this);
    auto *column = new QVBoxLayout(client);
    auto *band = new QFrame(client);
    auto *bandLayout = new QHBoxLayout(band);
    auto *tools = new QToolBar(band);
    const char *const captions[] = {"Add",        "Delete",     "Play",       "Pause",
                                    "AMR to MP3", "AMR to WAV", "MP3 to AMR", "WAV to AMR"};
    const char *const sibrelosCaptions[] = {"添加",       "删除全部",   "播放",       "暂停",
                                            "AMR 转 MP3", "AMR 转 WAV", "MP3 转 AMR", "WAV 转 AMR"};
    const char *const images[] = {"add", "delete", "play", "pause", "from-amr", "from-amr", "to-amr", "to-amr"};
    // The three arrays run in parallel: index 4 pairs "AMR to MP3" with its Chinese caption and
    // "from-amr". A new button needs an entry in each, and a higher bound here.
    for (int i = 0; i < 8; ++i) {
        QAction *action = tools->addAction(QString::fromUtf8(sibrelos ? sibrelosCaptions[i] : captions[i]));
        if (sibrelos)
            action->setIcon(SvgIcon(images[i]));
    }
    if (sibrelos) {
        tools->setIconSize(QSize(27, 21));
        tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    tools->insertSeparator(tools->actions().at(2));
    // The first separator, put before Play, moves the later actions up by one, so index 7 is now
    // "MP3 to AMR", which was 6. Swapping the two calls would move this separator.
    tools->insertSeparator(tools->actions().at(7));
    bandLayout->addWidget(tools);
    column->addWidget(band);
    list = new QTreeWidget(client);
    list->setHeaderLabels({"Name", "Path", "Date", "Size"});
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"voice.amr", "/tmp/", "2024-01-01 12:00", "5 KB"}));
    if (sibrelos)
        list->topLevelItem(0)->setIcon(0, SvgIcon("row"));
    // Stretch 1 gives the list the spare height, while the band above keeps its own.
    column->addWidget(list, 1);
    setCentralWidget(client);
    for (int i = 0; i < 3; ++i)
        statusBar()->addWidget(new QLabel(QStringLiteral("panel %1").arg(i), statusBar()));
    // A child of client but in no layout, so it takes no space.
    auto *panel = new QLabel(client);
    panel->hide();
    // The window's font set above would otherwise pass down to the menu bar, so the application's
    // font for menu bars is set on it explicitly.
    if (sibrelos)
        menuBar()->setFont(QApplication::font(menuBar()));
    const char *const titles[] = {"File", "Convert", "Help"};
    const char *const sibrelosTitles[] = {"&文件", "&转换 ", "&帮助"};
    for (int m = 0; m < 3; ++m) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf8(sibrelos ? sibrelosTitles[m] : titles[m]));
        for (int i = 0; i < 6; ++i)
            menu->addAction(sibrelos ? QStringLiteral("添加 AMR 文件 %1").arg(i) : QStringLiteral("item %1").arg(i));
    }
    // Owned by the window and never started here, so it adds an object but no ticks.
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    resize(592, 420);
}

} // namespace bench
