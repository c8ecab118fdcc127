// SPDX-License-Identifier: GPL-3.0-or-later
// The real file dialogs, driven as a user drives them: a name typed with a
// double quote is taken as written or refused, never read as another file.
#include "window_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// Runs action once on the modal window of type T as soon as it shows. The
// poll dies with owner, so a window that never shows acts on nothing later.
template <class T>
void WhenShown(QObject *owner, std::function<void(T *)> action) {
    auto *poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        T *shown = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!shown || !shown->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(shown);
    });
    poll->start();
}

class TypedFileNameTest : public WindowTest {
protected:
    TypedFileNameTest() {
        // Qt's dialog keeps its own settings; keep them out of the user's home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(programDir.Path() + "config"));
        QDir().mkpath(folder);
        platform::SetDialogs(nullptr); // the real dialogs
    }
    ~TypedFileNameTest() override { platform::SetDialogs(&dialogs); }

    QString folder = programDir.Path() + "chosen";
};

TEST_F(TypedFileNameTest, ANameWithADoubleQuoteIsTakenAsWrittenOrRefused) {
    using Kind = platform::FileDialog::Kind;
    struct Case {
        const char *name;
        Kind kind;
        const char *ext;
        QStringList existing; // files in the dialog's folder
        const char *preset;   // the dialog's last file name, in that folder
        const char *typed;    // nullptr: the name field is left as it opens
        const char *chosen;   // nullptr: refused
    } cases[] = {
        {"plain name gets the default extension", Kind::Save, ".wav", {}, "last.wav", "plain", "plain.wav"},
        {"new name with a quote", Kind::Save, ".wav", {}, "last.wav", "q\"x.wav", nullptr},
        {"quote before an existing name", Kind::Save, ".wav", {"x.wav"}, "last.wav", "q\"x.wav", nullptr},
        {"names in quotes", Kind::Save, ".wav", {"a.wav", "b.wav"}, "last.wav", "\"a.wav\" \"b.wav\"", nullptr},
        {"existing file with a quote, typed",
         Kind::Open,
         ".amr",
         {"a\"b.amr", "b.amr"},
         "last.amr",
         "a\"b.amr",
         "a\"b.amr"},
        {"existing file with a quote, chosen last time",
         Kind::Open,
         ".amr",
         {"a\"b.amr", "b.amr"},
         "a\"b.amr",
         nullptr,
         "a\"b.amr"},
        {"missing file with a quote", Kind::Open, ".amr", {"b.amr"}, "last.amr", "a\"b.amr", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString &name : c.existing)
            programDir.WriteFile("chosen/" + name, "x");

        const QString preset = folder + "/" + QString::fromUtf8(c.preset);
        platform::FileDialog dialog(c.kind, QLatin1String(c.ext), QStringLiteral("Files (*%1)|*%1").arg(c.ext));
        dialog.FileName = preset;
        QStringList refusals;
        bool stayedOpen = false;
        auto script = std::make_unique<QObject>();
        QObject *owner = script.get();
        WhenShown<QFileDialog>(owner, [&, owner](QFileDialog *shown) {
            auto *nameField = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nameField, nullptr);
            // Typed into the focused field of the active dialog, as a user types.
            shown->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
            nameField->setFocus();
            if (c.typed) {
                nameField->clear();
                QTest::keyClicks(nameField, QString::fromUtf8(c.typed));
            }
            WhenShown<QMessageBox>(owner, [&](QMessageBox *box) {
                refusals.append(box->text());
                box->button(QMessageBox::Ok)->click();
            });
            QPointer<QFileDialog> open(shown);
            QTest::keyClick(nameField, Qt::Key_Return);
            if (open && open->isVisible()) {
                stayedOpen = true;
                open->reject();
            }
        });
        const bool confirmed = dialog.Execute();
        script.reset();

        if (c.chosen) {
            EXPECT_TRUE(confirmed);
            EXPECT_EQ(dialog.FileName, folder + "/" + QString::fromUtf8(c.chosen));
            EXPECT_TRUE(refusals.isEmpty());
            EXPECT_FALSE(stayedOpen);
        } else {
            EXPECT_FALSE(confirmed);
            EXPECT_EQ(dialog.FileName, preset) << "a refused name is not kept";
            EXPECT_EQ(refusals, QStringList{"A new file name cannot contain a double quote (\"):\n" + folder + "/" +
                                            QString::fromUtf8(c.typed) + "\nPlease choose another name."});
            EXPECT_TRUE(stayedOpen);
        }
    }
}

} // namespace
