// The real dialogs: QMessageBox and QFileDialog.
#include "file_dialog.h"
#include "user_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace platform {
namespace {

QString ApplicationTitle() { return QApplication::applicationDisplayName(); }

class QtUserDialogs final : public UserDialogs {
public:
    void ShowMessage(const QString &text) override {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }

    bool ConfirmYesNo(const QString &text) override {
        QMessageBox box(QMessageBox::Question, QObject::tr("Confirm"), text,
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        return box.exec() == QMessageBox::Yes;
    }

    void MessageBox(const QString &text, BoxIcon icon) override {
        // No owner window and no modality: the call waits until the box is
        // closed, while the main window stays usable meanwhile. exec() would
        // make the box application-modal and block the main window.
        QMessageBox box(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                        icon == BoxIcon::Error ? QObject::tr("Error") : QObject::tr("Information"),
                        text, QMessageBox::Ok, nullptr);
        box.setWindowModality(Qt::NonModal);
        QEventLoop untilClosed;
        QObject::connect(&box, &QMessageBox::finished, &untilClosed, &QEventLoop::quit);
        box.show();
        untilClosed.exec();
    }

    void ErrorBox(const QString &text) override {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }

    bool ExecuteFileDialog(FileDialog &dialog) override {
        QFileDialog qt(QApplication::activeWindow());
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
        if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty())
            return false;
        dialog.FileName = qt.selectedFiles().constFirst();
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
