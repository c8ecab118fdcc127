// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object. Qt lets an exception that escapes an event
// handler end the program; here it is caught at the top of event dispatch
// and shown in the default error box, and the program goes on. Commands
// catch their own errors (RunCommand); this is the backstop for the rest.

#include <QApplication>

class SibreloApplication : public QApplication {
public:
    SibreloApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Shows an escaped error in the default error box.
void ShowEscapedError(const QString &message);

// Shows the error of the exception being handled, whatever it is, in the
// default error box. Called only inside a catch block.
void ShowCurrentException();
