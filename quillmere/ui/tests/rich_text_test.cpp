// Rich text read from damaged or hostile files: what can be read shows, nothing crashes.
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>  // before the fixture: its user interface holds a QPointer<QWidget>

#include "quillmere/ui/rich_text.h"
#include "quillmere/ui/tests/ui_fixture.h"  // the offscreen application

namespace qm::testing {
namespace {

QString Shown(const std::string& rtf) {
  QTextDocument document;
  QTextCursor cursor(&document);
  InsertRtf(cursor, rtf);
  return document.toPlainText();
}

TEST(RichTextTest, DamagedFilesShowWhatCanBeRead) {
  struct Case {
    const char* what;
    std::string rtf;
    QString shown;
  };
  const Case cases[] = {
      {"truncated escape", "{\\rtf1 abc\\'", "abc"},
      {"truncated hex", "{\\rtf1 abc\\'4", "abc"},
      {"bad hex", "{\\rtf1 a\\'zzb}", "ab"},
      {"unclosed groups", "{\\rtf1 a{\\b b{\\i c", "abc"},
      {"too many closings", "{\\rtf1 a}}}} b", "a b"},
      {"huge parameter", "{\\rtf1\\fs99999999999999 big}", "big"},
      {"unicode with fallback", "{\\rtf1 \\uc2\\u-3988xx!}", QString(QChar(char16_t(65536 - 3988))) + "!"},
      {"hidden destination", "{\\rtf1{\\*\\unknown secret}{\\fonttbl{\\f0 Arial;}}shown}", "shown"},
      {"nesting beyond the limit", "{\\rtf1 " + std::string(100000, '{') + "deep" +
                                       std::string(100000, '}') + " end}",
       "deep end"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.rtf), c.shown) << c.what;
  EXPECT_TRUE(IsRtf("{\\rtf1}"));
  EXPECT_FALSE(IsRtf("{\\rt"));
  EXPECT_FALSE(IsRtf("plain {\\rtf1}"));
}

}  // namespace
}  // namespace qm::testing
