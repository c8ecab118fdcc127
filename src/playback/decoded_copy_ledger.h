// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoded copies left behind by windows that were killed.
//
// Several windows of a user share the private temporary folder. Each window
// that decodes keeps a ledger there (".decoded-copies-XXXXXX"), locked for as
// long as the window lives, and writes into it the name of each decoded copy
// before the transcoder makes it. A window that ends without its shutdown
// (SIGKILL, a crash) leaves its ledger unlocked: the next window that starts
// or decodes removes the copies that ledger names, sparing every name that
// a live window's ledger names too (a deleted copy's name is free to be
// taken again), and then the ledger. The folder itself is locked while
// ledgers are swept and while a name is chosen and written down, so the two
// never interleave.

#include <QString>
#include <functional>

class QObject;

namespace playback {

// Removes what windows that ended without their shutdown left in the private
// temporary folder. Nothing is created when the folder does not exist.
void SweepDeadWindowCopies();

// Chooses a decoded copy's path in folder with choose() and writes its name
// into the window's ledger, with the folder locked and after a sweep. A
// ledger that cannot be written costs only the sweep of this copy after a
// kill: the name is answered all the same.
QString ClaimDecodedCopy(QObject &window, const QString &folder, const std::function<QString()> &choose);

// Deletes a row's decoded copy (empty: the row has none) when it is there.
// A copy that cannot be deleted stays, logged with the occasion ("at exit");
// the ledger still names it for a later sweep.
void DeleteDecodedCopy(const QString &decoded, const char *occasion);

// At shutdown: removes the copies the window's ledgers name that no live
// window names, then the ledgers, then the private temporary folder when
// that leaves it empty.
void ReleaseDecodedCopies(QObject &window);

} // namespace playback
