// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's home page (About text and the home-page command) and the
// address shown in the status bar.
inline constexpr const char *kHomePageAddress = "https://sibrelo.org/";
inline constexpr const char *kStatusWebAddress = "https://sibrelo.org/download";
