// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scripted_dialogs.h"

// Registers this object as the program's dialogs, so it must outlive any code that may open one.
ScriptedDialogs::ScriptedDialogs() { platform::SetDialogs(this); }

// Resets to null, not to the dialogs set before, so instances should not be nested.
ScriptedDialogs::~ScriptedDialogs() { platform::SetDialogs(nullptr); }

QStringList ScriptedDialogs::Texts() const {
    QStringList texts;
    for (const ShownMessage &m : messages)
        texts.append(m.text);
    return texts;
}

void ScriptedDialogs::ShowMessage(const QString &text) { messages.push_back({ShownMessage::Kind::Plain, text}); }

bool ScriptedDialogs::ConfirmYesNo(const QString &text) {
    messages.push_back({ShownMessage::Kind::Confirm, text});
    // With no answer queued the question counts as refused, and the flag lets a test tell this
    // from a scripted "no".
    if (confirmAnswers.empty()) {
        unexpectedDialog = true;
        return false;
    }
    const bool yes = confirmAnswers.front();
    confirmAnswers.pop_front();
    return yes;
}

void ScriptedDialogs::MessageBox(const QString &text, platform::BoxIcon icon) {
    messages.push_back(
        {icon == platform::BoxIcon::Error ? ShownMessage::Kind::ErrorIconBox : ShownMessage::Kind::InfoBox, text});
}

void ScriptedDialogs::ErrorBox(const QString &text) { messages.push_back({ShownMessage::Kind::ErrorBox, text}); }

bool ScriptedDialogs::ExecuteFileDialog(platform::FileDialog &dialog) {
    // Recorded before FileName is overwritten below, so the entry keeps the name the program
    // proposed.
    fileDialogs.push_back({dialog.kind, dialog.DefaultExt, dialog.Filter, dialog.FileName});
    if (fileAnswers.empty()) {
        unexpectedDialog = true;
        return false;
    }
    std::optional<QString> answer = fileAnswers.front();
    fileAnswers.pop_front();
    // An empty optional scripts a cancelled dialog: FileName stays untouched and, unlike with an
    // empty queue, unexpectedDialog is not set.
    if (!answer)
        return false;
    dialog.FileName = *answer;
    return true;
}
