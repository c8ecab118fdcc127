// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The size text of a listed file: decimal units with two decimals ("1.54 KB",
// "2147.48 MB"), whole bytes below 1000 ("999 Bytes").

#include <QString>
#include <cstdint>

namespace filelist {

QString SizeText(int64_t size);

} // namespace filelist
