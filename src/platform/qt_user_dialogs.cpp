// SPDX-License-Identifier: GPL-3.0-or-later
// The real dialogs: QMessageBox and QFileDialog.
#include "file_dialog.h"
#include "user_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace platform {
namespace {

QString ApplicationTitle() { return QApplication::applicationDisplayName(); }

// The program's main window, the owner of its boxes; none before it shows.
QWidget *MainWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
            return widget;
    return nullptr;
}

// Qt's own file dialog, which takes a name typed with a double quote as
// written. The dialog reads a '"' in its name field as a separator of
// several names ("a" "b") and has no escape for it: typing q"x.wav would
// yield x.wav, a file the user never named. Such a name is taken as written
// when it names an existing file; any other is refused, and the dialog stays
// open for another name.
class TypedNameFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The confirmed file: the name as typed, or else the dialog's choice.
    QString ChosenFile() const {
        if (!typedChoice.isEmpty())
            return typedChoice;
        const QStringList chosen = selectedFiles();
        return chosen.isEmpty() ? QString() : chosen.constFirst();
    }

    void accept() override {
        typedChoice.clear();
        // The name field as Qt's dialog names it; without one, Qt decides.
        const auto *nameField = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = nameField ? nameField->text() : QString();
        if (!typed.contains(u'"')) {
            QFileDialog::accept();
            return;
        }
        const QString asTyped = directory().absoluteFilePath(typed);
        if (QFileInfo(asTyped).isFile()) {
            typedChoice = asTyped;
            // QFileDialog's own accept would take the quote for the start of
            // a list of names; the typed file is chosen as it is.
            QDialog::accept(); // NOLINT(bugprone-parent-virtual-call)
            return;
        }
        QMessageBox::warning(this, ApplicationTitle(),
                             QStringLiteral("A new file name cannot contain a double quote (\"):\n%1\n"
                                            "Please choose another name.")
                                 .arg(asTyped));
    }

private:
    QString typedChoice;
};

class QtUserDialogs final : public UserDialogs {
public:
    void ShowMessage(const QString &text) override {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    bool ConfirmYesNo(const QString &text) override {
        QMessageBox box(QMessageBox::Question, QObject::tr("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        return box.exec() == QMessageBox::Yes;
    }

    void MessageBox(const QString &text, BoxIcon icon) override {
        // No modality: the call waits until the box is closed, while the main
        // window stays usable meanwhile. exec() would make the box
        // application-modal and block the main window. The main window owns
        // the box, so the box does not count as a window of its own: closing
        // the main window still ends the program, and ending it closes the
        // box and this wait.
        QPointer<QMessageBox> box =
            new QMessageBox(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                            icon == BoxIcon::Error ? QObject::tr("Error") : QObject::tr("Information"), text,
                            QMessageBox::Ok, MainWindow());
        box->setWindowModality(Qt::NonModal);
        QEventLoop untilClosed;
        QObject::connect(box, &QMessageBox::finished, &untilClosed, &QEventLoop::quit);
        // An owner that goes takes its box along.
        QObject::connect(box, &QObject::destroyed, &untilClosed, &QEventLoop::quit);
        box->show();
        untilClosed.exec();
        delete box;
    }

    void ErrorBox(const QString &text) override {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    bool ExecuteFileDialog(FileDialog &dialog) override {
        TypedNameFileDialog qt(QApplication::activeWindow());
        // Qt's own dialog on every platform, so every desktop reads a typed
        // name the same way (and as the tests do).
        qt.setOption(QFileDialog::DontUseNativeDialog, true);
        const bool save = dialog.kind == FileDialog::Kind::Save;
        qt.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The commands test existence and overwriting themselves.
        qt.setFileMode(QFileDialog::AnyFile);
        qt.setOption(QFileDialog::DontConfirmOverwrite, true);
        const qsizetype bar = dialog.Filter.indexOf(u'|');
        qt.setNameFilter(bar >= 0 ? dialog.Filter.left(bar) : dialog.Filter);
        QString suffix = dialog.DefaultExt;
        if (suffix.startsWith(u'.'))
            suffix.remove(0, 1);
        qt.setDefaultSuffix(suffix);
        if (!dialog.FileName.isEmpty()) {
            const QFileInfo last(dialog.FileName);
            qt.setDirectory(last.absolutePath());
            qt.selectFile(last.fileName());
        }
        if (qt.exec() != QDialog::Accepted)
            return false;
        const QString chosen = qt.ChosenFile();
        if (chosen.isEmpty())
            return false;
        dialog.FileName = chosen;
        return true;
    }
};

QtUserDialogs qtDialogs;
UserDialogs *current = nullptr;

} // namespace

UserDialogs &Dialogs() { return current ? *current : qtDialogs; }

void SetDialogs(UserDialogs *dialogs) { current = dialogs; }

QString ErrorBoxText(const QString &message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

bool FileDialog::Execute() { return Dialogs().ExecuteFileDialog(*this); }

} // namespace platform
