#pragma once
// Rich text files as the text window shows them: the text with its character formatting (bold,
// italic, underline, colour, size). Tables, pictures, styles and other destinations are left out;
// their text is not shown.
#include <string_view>

class QTextCursor;

namespace qm {

// Whether `text` is a rich text document (it opens with "{\rtf").
bool IsRtf(std::string_view text);
// Inserts the formatted text of the rich text document `rtf` at `cursor`. A damaged document
// (unbalanced groups, a truncated escape) inserts what it could read.
void InsertRtf(QTextCursor& cursor, std::string_view rtf);

}  // namespace qm
