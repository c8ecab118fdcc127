// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scripted user: answers file dialogs and confirmations from queues and
// records every message and dialog shown. Installed for its lifetime.

#include "platform/file_dialog.h"
#include "platform/user_dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

struct ShownMessage {
    enum class Kind { Plain, Confirm, InfoBox, ErrorIconBox, ErrorBox };
    Kind kind;
    QString text;
};

struct ShownFileDialog {
    platform::FileDialog::Kind kind;
    QString defaultExt;
    QString filter;
    QString fileNameAtOpen;
};

class ScriptedDialogs : public platform::UserDialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Next file dialog answer: a path to confirm, or std::nullopt to cancel.
    void QueueFile(std::optional<QString> answer) { fileAnswers.push_back(std::move(answer)); }
    // Next Yes/No answer.
    void QueueConfirm(bool yes) { confirmAnswers.push_back(yes); }

    std::vector<ShownMessage> messages;
    std::vector<ShownFileDialog> fileDialogs;

    // Texts of all messages, in order.
    QStringList Texts() const;
    // Unanswered dialogs fail the test; a dialog without a queued answer is cancelled.
    bool unexpectedDialog = false;

    void ShowMessage(const QString &text) override;
    bool ConfirmYesNo(const QString &text) override;
    void MessageBox(const QString &text, platform::BoxIcon icon) override;
    void ErrorBox(const QString &text) override;
    bool ExecuteFileDialog(platform::FileDialog &dialog) override;

private:
    std::deque<std::optional<QString>> fileAnswers;
    std::deque<bool> confirmAnswers;
};
