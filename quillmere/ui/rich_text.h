#pragma once
// Rich text files (RTF) as the text window shows and saves them: the text with its character
// formatting (bold, italic, underline, colour, size). Reading leaves tables, pictures, styles
// and other destinations out; their text is not shown.
#include <string>
#include <string_view>

class QTextCursor;
class QTextDocument;

namespace qm {

// Whether `text` is a rich text document (it opens with "{\rtf").
bool IsRtf(std::string_view text);
// Inserts the formatted text of the rich text document `rtf` at `cursor`. A damaged document
// (unbalanced groups, a truncated escape) inserts what it could read.
void InsertRtf(QTextCursor& cursor, std::string_view rtf);
// `document` as a rich text document in a fixed-pitch font: one paragraph per block, and each run
// of formatted characters in a group of its own.
std::string DocumentToRtf(const QTextDocument& document);

}  // namespace qm
