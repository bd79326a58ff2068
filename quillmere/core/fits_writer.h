#pragma once
// FITS header cards and dates as the writer lays them out: 80 printable characters each.
#include <string>
#include <string_view>

namespace qm {

// "KEY     =                    T / comment"
std::string FITSLogicalCard(std::string_view key, bool value, std::string_view comment);
// The integer right-aligned to column 30.
std::string FITSIntegerCard(std::string_view key, long long value, std::string_view comment);
// decimals 0: "+3.2768000000000E+04" (14 significant digits); else fixed with that many
// decimals; right-aligned to column 30.
std::string FITSFloatCard(std::string_view key, int decimals, std::string_view comment, double value);
// "KEY     = 'value'": quotes doubled, unprintable characters replaced, a long value cut
// inside its quotes; with a comment the text is padded to 30 characters first.
std::string FITSStringCard(std::string_view key, std::string_view value, bool upper_case,
                           std::string_view comment);
// "HISTORY text", "COMMENT text".
std::string FITSCommentCard(std::string_view key, std::string_view text);
// Any text as one card: unprintable characters replaced, padded or cut to 80.
std::string FITSCard(std::string_view text);

// "YYYY-MM-DD".
std::string FormatFITSDate(int year, int month, int day);
// "YYYY-MM-DDThh:mm:ss[.d[d]]" of the instant `jd` [Julian date] with the seconds of the
// precision `precision_s` (>= 1 whole seconds, >= 0.0105 one decimal, else two), rounded as an
// instant first so that the text never shows 60 seconds or hour 24.
std::string FormatFITSDateTime(double jd, float precision_s);

}  // namespace qm
