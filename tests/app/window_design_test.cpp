// SPDX-License-Identifier: GPL-3.0-or-later
// The window's structure against its design: tool bar, menus, list columns,
// status panels, progress panel, timer, dialogs, pictures and layout.
#include "window_fixture.h"

#include "app/web_addresses.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// True when the icon draws something at the size and scale: a resource that
// is missing or fails to parse renders nothing.
bool DrawsPixels(const QIcon &icon, QSize size, qreal scale) {
    // Asks for the icon at a device pixel ratio, so the image holds size times scale real pixels:
    // 27 x 21 at scale 2 should give 54 x 42.
    const QImage image = icon.pixmap(size, scale).toImage();
    // An icon without a usable picture gives a null image, whose size cannot match, so it fails
    // here before the pixels are read. A picture that comes back smaller than asked for fails the
    // same way.
    if (image.size() != size * scale)
        return false;
    // Counts the pixels that are more than half opaque; each comparison adds 0 or 1.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    // More than a tenth of the area must be drawn, so a few stray pixels do not pass. At 27 x 21
    // that is 567 / 10 = 56 in integer division, so 57 opaque pixels are the least that pass.
    return opaque > image.width() * image.height() / 10;
}

// One expected row of a menu, in menu order, as ExpectMenu compares it with the real action.
struct MenuEntry {
    const char *name;
    const char *caption; // nullptr for a separator
    // False for an action that is in the menu but hidden; it still takes up a position in the list
    // of actions.
    bool shown;
};

// Compares a whole menu with its expected rows, position by position. The function returns void so
// that ASSERT_EQ can be used in it; a wrong count leaves this function but not the calling test,
// which goes on to its next menu.
void ExpectMenu(QMenu *menu, const char *name, const char *title, const std::vector<MenuEntry> &entries) {
    SCOPED_TRACE(name);
    EXPECT_EQ(menu->objectName(), QLatin1String(name));
    EXPECT_EQ(menu->title(), QString::fromUtf8(title));
    const QList<QAction *> actions = menu->actions();
    // Hidden actions and separators count too. The check must be fatal, because the loop below
    // indexes the actions by the expected rows.
    ASSERT_EQ(actions.size(), qsizetype(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        QAction *action = actions[qsizetype(i)];
        EXPECT_EQ(action->objectName(), QLatin1String(entries[i].name));
        // A null caption stands for a separator, so this line checks both directions: no separator
        // where an item is expected and no item where a separator is.
        EXPECT_EQ(action->isSeparator(), entries[i].caption == nullptr);
        if (entries[i].caption) {
            EXPECT_EQ(action->text(), QString::fromUtf8(entries[i].caption));
        }
        // QAction keeps its own visible flag, so the menu need not be open for this check.
        EXPECT_EQ(action->isVisible(), entries[i].shown);
        EXPECT_TRUE(action->shortcut().isEmpty());
        EXPECT_TRUE(action->icon().isNull());
    }
}

} // namespace

// Walks the tool bar by its actions, checks the widget that shows each one, then shows the window
// to check the real positions.
TEST_F(WindowTest, ToolBarHoldsTenItemsInDesignOrder) {
    struct Item {
        const char *name;
        const char *caption; // nullptr for a separator
        int image;
    };
    // The last field is an index into ImageList0. Conversions from AMR share picture 4 and
    // conversions to AMR share picture 5; separators carry -1, which is not used because the loop
    // leaves them before the icon check.
    const Item design[] = {
        {"AddToolButton", "添加", 0},
        {"DelToolButton", "删除全部", 1},
        {"ToolButton1", nullptr, -1},
        {"PlayToolButton", "播放", 2},
        {"PauseToolButton", "暂停", 3},
        {"AMRtoMP3ToolButton", "AMR 转 MP3", 4},
        {"ToolButton2", nullptr, -1},
        {"AMRtoWAVToolButton", "AMR 转 WAV", 4},
        {"MP3toAMRToolButton", "MP3 转 AMR", 5},
        {"WAVtoAMRToolButton", "WAV 转 AMR", 5},
    };
    EXPECT_EQ(form.ToolBar->parentWidget(), form.CoolBar);
    EXPECT_EQ(form.ToolBar->iconSize(), QSize(27, 21));
    const QList<QAction *> actions = form.ToolBar->actions();
    // Fatal, since the loops below read ten actions by index.
    ASSERT_EQ(actions.size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(design[i].name);
        QWidget *widget = form.ToolBar->widgetForAction(actions[i]);
        ASSERT_NE(widget, nullptr);
        // A separator carries its name on the action, while a button carries it on the widget, so
        // the two kinds are checked on different objects.
        if (!design[i].caption) {
            EXPECT_TRUE(actions[i]->isSeparator());
            EXPECT_EQ(actions[i]->objectName(), QLatin1String(design[i].name));
            EXPECT_EQ(widget->width(), 8);
            continue;
        }
        auto *button = qobject_cast<QToolButton *>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QLatin1String(design[i].name));
        EXPECT_EQ(button->text(), QString::fromUtf8(design[i].caption));
        EXPECT_EQ(button->size(), QSize(68, 41));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(button->iconSize(), QSize(27, 21));
        // Copies of a QIcon share one cache key, so equal keys show that the button holds the
        // list's own picture without comparing pixels.
        EXPECT_EQ(button->icon().cacheKey(), form.ImageList0.images.at(design[i].image).cacheKey());
    }
    // Laid out left to right, edge to edge, in a band 41 high.
    form.show();
    // Positions are settled once the shown window has handled its layout events, so the
    // coordinates below are read after this call.
    QApplication::processEvents();
    for (int i = 1; i < 10; ++i) {
        SCOPED_TRACE(design[i].name);
        // Starts from the second item, as the first has no left neighbour. Eight buttons of 68 and
        // two separators of 8 make a row 560 wide, which fits the 592-wide client area.
        const QWidget *previous = form.ToolBar->widgetForAction(actions[i - 1]);
        EXPECT_EQ(form.ToolBar->widgetForAction(actions[i])->x(), previous->x() + previous->width());
    }
    EXPECT_EQ(form.ToolBar->height(), 41);
    EXPECT_EQ(form.CoolBar->height(), 45);
    // The members name the same controls the tool bar shows.
    EXPECT_EQ(form.ToolBar->widgetForAction(actions[3]), form.PlayToolButton);
    // The separator's member is the action itself, where a button's member is the widget, hence
    // the direct comparison.
    EXPECT_EQ(actions[6], form.ToolButton2);
}

// The eight hidden conversions are the four from AMR and the four to AMR that involve WMA, OGG, RM
// and MIDI. They stay in the menu as actions and are expected with shown set to false.
TEST_F(WindowTest, MenusHoldTheDesignedItemsWithEightConversionsHidden) {
    const QList<QAction *> bar = form.MainMenu->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0], form.FileMenuItem->menuAction());
    EXPECT_EQ(bar[1], form.Convert1->menuAction());
    EXPECT_EQ(bar[2], form.HelpMenuItem->menuAction());
    EXPECT_EQ(form.menuBar(), form.MainMenu);

    // Names and captions are compared to the letter, so the object name Pasue1 has to keep this
    // spelling.
    ExpectMenu(form.FileMenuItem, "FileMenuItem", "&文件",
               {{"AddAMRFile1", "添加 AMR 文件", true},
                {"DeleteAMRFile1", "删除 AMR 文件", true},
                {"N1", nullptr, true},
                {"PlayAMRFile1", "播放", true},
                {"Pasue1", "暂停", true},
                {"N3", nullptr, true},
                {"Exit1", "&退出", true}});
    // The space after the title's last character is part of the comparison.
    ExpectMenu(form.Convert1, "Convert1", "&转换 ",
               {{"AMRtoMP31", "AMR 转 MP3", true},
                {"AMRtoWAV1", "AMR 转 WAV", true},
                {"AMRtoWMA1", "AMR 转 WMA", false},
                {"AMRtoOGG1", "AMR 转 OGG", false},
                {"AMRtoRM1", "AMR 转 RM", false},
                {"AMRtoMIDI1", "AMR 转 MIDI", false},
                {"N2", nullptr, true},
                {"MP3toAMR1", "MP3 转 AMR", true},
                {"WAVtoAMR1", "WAV 转 AMR", true},
                {"WMAtoAMR1", "WMA 转 AMR", false},
                {"OGGtoAMR1", "OGG 转 AMR", false},
                {"RMtoAMR1", "RM 转 AMR", false},
                {"MIDItoAMR1", "MIDI 转 AMR", false}});
    ExpectMenu(form.HelpMenuItem, "HelpMenuItem", "&帮助",
               {{"SibreloHomePage1", "Sibrelo首页", true}, {"N4", nullptr, true}, {"About1", "&关于", true}});
}

TEST_F(WindowTest, ListStatusBarAndProgressPanelFollowTheDesign) {
    QTreeWidgetItem *header = form.ListView->headerItem();
    const char *headers[] = {"File Name", "File Path", "File Date", "File Size"};
    const int widths[] = {120, 220, 120, 80};
    ASSERT_EQ(form.ListView->columnCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(header->text(i), QLatin1String(headers[i]));
        EXPECT_EQ(form.ListView->columnWidth(i), widths[i]);
    }
    EXPECT_EQ(form.ListView->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(form.ListView->iconSize(), QSize(16, 16));

    const int panelWidths[] = {120, 80, 200};
    // The first text is a placeholder: the loop compares texts from the second panel on and checks
    // just the parent and width of the first.
    const QString panelTexts[] = {QString(), QStringLiteral("Freeware"), QString::fromLatin1(kStatusWebAddress)};
    EXPECT_EQ(form.statusBar(), form.StatusBar);
    EXPECT_TRUE(form.StatusBar->isSizeGripEnabled());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(form.StatusPanels[i]->parentWidget(), form.StatusBar);
        EXPECT_EQ(form.StatusPanels[i]->width(), panelWidths[i]);
        if (i > 0) {
            EXPECT_EQ(form.StatusPanels[i]->text(), panelTexts[i]);
        }
    }
    EXPECT_TRUE(QUrl(QString::fromLatin1(kStatusWebAddress)).isValid());

    // The progress panel: hidden, empty, centred, raised, 233 x 41, in the
    // client area and above the list.
    EXPECT_TRUE(form.LogPanel->isHidden());
    EXPECT_TRUE(form.LogPanel->text().isEmpty());
    EXPECT_EQ(form.LogPanel->size(), QSize(233, 41));
    EXPECT_EQ(form.LogPanel->alignment(), Qt::AlignCenter);
    EXPECT_EQ(form.LogPanel->frameShadow(), QFrame::Raised);
    QWidget *client = form.centralWidget();
    // Fatal, because the order check below makes sense only when the panel is a child of the
    // client area; otherwise indexOf would give -1.
    ASSERT_EQ(form.LogPanel->parentWidget(), client);
    // Qt paints siblings in the order of the children list, so the later child lies on top. The
    // panel must come after the list or the list would cover it.
    EXPECT_GT(client->children().indexOf(form.LogPanel), client->children().indexOf(form.ListView));

    // The timer starts idle and, once started, repeats every 1000 ms until it is stopped.
    EXPECT_FALSE(form.Timer->isActive());
    EXPECT_EQ(form.Timer->interval(), 1000);
    EXPECT_FALSE(form.Timer->isSingleShot());
}

TEST_F(WindowTest, FileDialogsCarryTheirExtensionsAndFilters) {
    struct Expected {
        // A reference, so the table reads the form's own dialogs rather than copies.
        const platform::FileDialog &dialog;
        platform::FileDialog::Kind kind;
        const char *ext;
        const char *filter;
    };
    using Kind = platform::FileDialog::Kind;
    // The open and save dialogs pair up crosswise: OpenDialog and SaveDialog1 handle AMR,
    // SaveDialog and OpenDialog1 handle MP3.
    const Expected table[] = {
        {form.OpenDialog, Kind::Open, ".amr", "AMR Files (*.amr)|*.amr"},
        {form.SaveDialog, Kind::Save, ".mp3", "MP3 Files (*.mp3)|*.mp3"},
        {form.OpenDialog1, Kind::Open, ".mp3", "MP3 Files (*.mp3)|*.mp3"},
        {form.SaveDialog1, Kind::Save, ".amr", "AMR Files (*.amr)|*.amr"},
    };
    for (const Expected &e : table) {
        SCOPED_TRACE(e.filter);
        EXPECT_EQ(e.dialog.kind, e.kind);
        EXPECT_EQ(e.dialog.DefaultExt, QLatin1String(e.ext));
        EXPECT_EQ(e.dialog.Filter, QLatin1String(e.filter));
    }
}

TEST_F(WindowTest, PicturesDrawAtOneAndTwoTimesScale) {
    ASSERT_EQ(form.ImageList0.size, QSize(27, 21));
    // The counts are fatal checks because the loops below index six tool images and one row image.
    ASSERT_EQ(form.ImageList0.images.size(), 6);
    ASSERT_EQ(form.ImageList3.size, QSize(16, 16));
    ASSERT_EQ(form.ImageList3.images.size(), 1);
    for (qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(DrawsPixels(form.ImageList0.images[i], form.ImageList0.size, scale)) << "tool image " << i;
        EXPECT_TRUE(DrawsPixels(form.ImageList3.images[0], form.ImageList3.size, scale));
        EXPECT_TRUE(DrawsPixels(form.windowIcon(), QSize(32, 32), scale));
        EXPECT_TRUE(DrawsPixels(form.windowIcon(), QSize(16, 16), scale));
    }
    // Distinct pictures: no image is a copy of another.
    QList<QImage> seen;
    // QImage compares by content. Each picture is held against those before it, so six pictures
    // make 15 comparisons and every pair is covered once.
    for (const QIcon &icon : form.ImageList0.images) {
        const QImage image = icon.pixmap(form.ImageList0.size).toImage();
        EXPECT_FALSE(seen.contains(image));
        seen.append(image);
    }
}

// Adds three empty files, which is enough to get rows, and compares icon cache keys to show that
// the rows use the one picture in ImageList3.
TEST_F(WindowTest, EveryAddedRowShowsTheRowImage) {
    QTemporaryDir files;
    for (int i = 0; i < 3; ++i) {
        const QString path = files.path() + QStringLiteral("/f%1.amr").arg(i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        form.AddFile(path, false);
    }
    // Fatal, so that the loop does not ask for a row that was not added.
    ASSERT_EQ(form.ListView->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form.ListView->Item(i)->icon(0).cacheKey(), form.ImageList3.images[0].cacheKey());
}

TEST_F(WindowTest, WindowOpensWithItsCaptionFontAndClientArea) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sibrelo"));
    EXPECT_EQ(form.objectName(), QStringLiteral("AMRForm"));
    EXPECT_EQ(form.font().pointSize(), 8);
    form.show();
    QApplication::processEvents();
    // The form's height includes the menu bar but the designed client area does not, so the bar's
    // height is taken off first.
    const QSize client(form.width(), form.height() - form.MainMenu->height());
    EXPECT_EQ(client, QSize(592, 396));
    EXPECT_EQ(form.centralWidget()->y(), form.MainMenu->height());
    // Between the 45-pixel cool bar and the 19-pixel status bar, the list is
    // 592 x 332, and each column is as wide as its design says.
    EXPECT_EQ(form.StatusBar->height(), 19);
    // The heights add up to the client area: 45 + 332 + 19 = 396. The columns take 120 + 220 + 120
    // + 80 = 540 of the 592 pixels, so 52 stay free at the right.
    EXPECT_EQ(form.ListView->size(), QSize(592, 332));
    const int widths[] = {120, 220, 120, 80};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.ListView->header()->sectionSize(i), widths[i]) << "column " << i;
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

TEST_F(WindowTest, ResizedWindowKeepsCoolBarOnTopStatusBarBelowAndListBetween) {
    form.show();
    // Tries a window larger both ways, then a lower one, then one at the opening width of 592.
    for (const QSize size : {QSize(800, 600), QSize(640, 300), QSize(592, 420)}) {
        SCOPED_TRACE(size.width());
        form.resize(size);
        QApplication::processEvents();
        // The central widget's rectangle is in form coordinates, like the status bar's. The cool
        // bar and the list are placed inside the central widget, so their top is measured from 0
        // and the list's bottom against client.height().
        const QRect client = form.centralWidget()->geometry();
        EXPECT_EQ(form.CoolBar->geometry().top(), 0);
        EXPECT_EQ(form.CoolBar->width(), client.width());
        // QRect::bottom() is the last row inside the rectangle, so the next widget starts one
        // further down; the + 1 and - 1 here come from that.
        EXPECT_EQ(form.ListView->geometry().top(), form.CoolBar->geometry().bottom() + 1);
        EXPECT_EQ(form.ListView->geometry().bottom(), client.height() - 1);
        EXPECT_EQ(form.ListView->width(), client.width());
        EXPECT_EQ(client.bottom() + 1, form.StatusBar->geometry().top());
        // In the 800 x 600 window the status bar covers rows 581 to 599, and the client area ends
        // at row 580.
        EXPECT_EQ(form.StatusBar->geometry().bottom(), form.height() - 1);
        EXPECT_EQ(form.StatusBar->height(), 19);
        EXPECT_EQ(form.ListView->header()->sectionSize(3), 80) << "the last column does not stretch";
    }
}
