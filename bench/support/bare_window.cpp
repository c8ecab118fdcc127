#include "bare_window.h"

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

BareWindow::BareWindow() {
    auto *client = new QWidget(this);
    auto *column = new QVBoxLayout(client);
    auto *band = new QFrame(client);
    auto *bandLayout = new QHBoxLayout(band);
    auto *tools = new QToolBar(band);
    for (const char *caption : {"Add", "Delete", "Play", "Pause", "AMR to MP3", "AMR to WAV", "MP3 to AMR", "WAV to AMR"})
        tools->addAction(QString::fromLatin1(caption));
    tools->insertSeparator(tools->actions().at(2));
    tools->insertSeparator(tools->actions().at(7));
    bandLayout->addWidget(tools);
    column->addWidget(band);
    list = new QTreeWidget(client);
    list->setHeaderLabels({"Name", "Path", "Date", "Size"});
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"voice.amr", "/tmp/", "2024-01-01 12:00", "5 KB"}));
    column->addWidget(list, 1);
    setCentralWidget(client);
    for (int i = 0; i < 3; ++i)
        statusBar()->addWidget(new QLabel(QStringLiteral("panel %1").arg(i), statusBar()));
    auto *panel = new QLabel(client);
    panel->hide();
    for (const char *title : {"File", "Convert", "Help"}) {
        QMenu *menu = menuBar()->addMenu(QString::fromLatin1(title));
        for (int i = 0; i < 6; ++i)
            menu->addAction(QStringLiteral("item %1").arg(i));
    }
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    resize(592, 420);
}

} // namespace bench
