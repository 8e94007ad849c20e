#pragma once

// The application's title: the caption of every message box the program shows.
inline constexpr char kAppTitle[] = "MORNET";
