// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/log_categories.h"

// QtFatalMsg as the lowest enabled level turns off every level a message can
// be logged at, so nothing is written unless a logging rule asks for it.
Q_LOGGING_CATEGORY(lcTranscode, "sibrelo.transcode", QtFatalMsg)
Q_LOGGING_CATEGORY(lcCleanup, "sibrelo.cleanup", QtFatalMsg)
Q_LOGGING_CATEGORY(lcAudio, "sibrelo.audio", QtFatalMsg)
Q_LOGGING_CATEGORY(lcWindow, "sibrelo.window", QtFatalMsg)
Q_LOGGING_CATEGORY(lcStore, "sibrelo.store", QtFatalMsg)
