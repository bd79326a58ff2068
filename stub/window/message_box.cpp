/*
 * Builds and runs the stub's modal message boxes with Qt, sized and laid out like Windows boxes.
 * ShowMsgBox adds a heading for owner code 0, disables the active window, runs a MsgBoxDialog and
 * returns its code. The dialog turns the markup into plain text with bold runs, measures it with
 * the process-wide font that SetMsgBoxFont sets, and takes its buttons from the style's low nibble
 * and a field list. It also installs an application-wide key filter until a button is chosen or it
 * closes. WindowBoxes maps the neutral BoxButtons onto style values.
 */
#include "stub/window/message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "stub/field_list.h"
#include "stub/pump.h"

namespace stub {
namespace {

// The frame and caption of a Windows box, which the box sizes include.
constexpr int kFrame = 4;
constexpr int kCaption = 19;
// Width of the coloured left stripe that holds the icon; the text area starts to its right.
constexpr int kStripe = 54;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 23;

// Process-wide: every box made after SetMsgBoxFont uses it.
BoxFont g_font;

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Field n of the list, set numbers from the style's low nibble.
constexpr int kSets[6][3][2] = {{{0, 1}, {-1, 0}, {-1, 0}}, {{0, 1}, {1, 2}, {-1, 0}},
                                {{4, 3}, {5, 4}, {6, 5}},   {{2, 6}, {3, 7}, {1, 2}},
                                {{2, 6}, {3, 7}, {-1, 0}},  {{5, 4}, {1, 2}, {-1, 0}}};

QFont BoxQFont() {
  QFont font(QString::fromStdString(g_font.face));
  font.setPointSize(std::max(1, g_font.size));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QIcon StyleIcon(unsigned style, const QStyle* s) {
  // Bits 4 to 7 of the style pick the icon. Any other value uses the application icon, or a
  // desktop icon when none is set.
  switch (style & 0xF0) {
    case 0x10:
      return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case 0x20:
      return s->standardIcon(QStyle::SP_MessageBoxQuestion);
    case 0x30:
      return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 0x40:
      return s->standardIcon(QStyle::SP_MessageBoxInformation);
    default:
      return QApplication::windowIcon().isNull() ? s->standardIcon(QStyle::SP_DesktopIcon)
                                                 : QApplication::windowIcon();
  }
}

// The character after "&" in a caption, upper case.
QChar Accelerator(const std::string& caption) {
  // No '&', or a trailing '&', gives a null QChar, which ChooseByLetter never matches.
  const size_t amp = caption.find('&');
  return amp == std::string::npos || amp + 1 >= caption.size() ? QChar()
                                                               : QChar(caption[amp + 1]).toUpper();
}

}  // namespace

BoxText CleanBoxText(std::string_view raw) {
  BoxText out;
  std::string text = ExpandMarkup(raw);
  if (text.starts_with("<<b>")) text.erase(0, 1);
  // Each opening tag is removed and paired with the next closing tag. The run is measured in the
  // text after both removals: "a<B>bc</B>d" gives run (1,2) and text "abcd". Empty runs are
  // dropped.
  for (size_t open; (open = FindText(text, "<B>")) != std::string::npos;) {
    text.erase(open, 3);
    const size_t close = FindText(text, "</B>");
    if (close != std::string::npos && close >= open) {
      text.erase(close, 4);
      if (close > open) out.bold.emplace_back(int(open), int(close - open));
    }
  }
  // Closing tags left unpaired are removed from the text.
  for (size_t close; (close = FindText(text, "</B>")) != std::string::npos;) text.erase(close, 4);
  out.text = text;
  return out;
}

TextExtent MeasureBoxText(std::string_view text,
                          const std::function<int(std::string_view)>& line_width, int line_height) {
  std::vector<std::string_view> lines;
  // Empty text is measured as one blank so the box keeps one line's height.
  const std::string_view all = text.empty() ? std::string_view(" ") : text;
  for (size_t start = 0;;) {
    const size_t end = all.find("\r\n", start);
    lines.push_back(
        all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  // A trailing CR LF adds no extra line.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  TextExtent e;
  for (std::string_view line : lines) {
    const int w = line_width(line);
    // Each width gets 10 pixels. A wide line counts as wrapped, so a 1300-pixel line takes
    // 1300/600+1 = 3 line heights. The width is capped at 600.
    e.width = std::max(e.width, w + 10);
    e.height += (w / 600 + 1) * line_height;
  }
  e.width = std::min(600, e.width);
  return e;
}

TextExtent BoxSize(int w, int h) {
  // Narrow text gets the wider margin. For w=150 the width is 150+8+128+54=340, raised to 360; for
  // h=20 the height is 8+20+90+19+36=173.
  const int margin = w < 200 ? 64 : 32;
  return {std::max(360, w + 2 * kFrame + 2 * margin + kStripe),
          2 * kFrame + h + (h < 39 ? 90 : 64) + kCaption + 36};
}

std::vector<std::pair<std::string, int>> BoxButtonSet(unsigned style, std::string_view list) {
  const unsigned set = style & 0x0F;
  std::vector<std::pair<std::string, int>> buttons;
  // A set number above 5 gives one button, from field 0 with code 1. Within a set, entries with
  // field -1 are skipped, so a set can have one to three buttons.
  if (set > 5) return {{GetField(list, 0), 1}};
  for (const auto& [field, code] : kSets[set])
    if (field >= 0) buttons.emplace_back(GetField(list, field), code);
  return buttons;
}

int TimeoutChoice(const std::vector<std::pair<std::string, int>>& buttons) {
  // On timeout, Cancel (2) is preferred, then No (7), then the first button. With no buttons the
  // result is 0.
  for (int wanted : {2, 7})
    for (const auto& b : buttons)
      if (b.second == wanted) return wanted;
  return buttons.empty() ? 0 : buttons.front().second;
}

void SetMsgBoxFont(const BoxFont& font) {
  // A size of 0 keeps the previous size, while the face and the rest are replaced.
  const int size = font.size == 0 ? g_font.size : font.size;
  g_font = font;
  g_font.size = size;
}

const BoxFont& MsgBoxFont() { return g_font; }

MsgBoxDialog::MsgBoxDialog(QWidget* owner, std::string_view text, std::string_view title,
                           int timeout_ms, unsigned style, std::string_view button_list)
    : QDialog(owner),
      text_(CleanBoxText(text)),
      buttons_(BoxButtonSet(style, button_list)),
      style_(style) {
  setObjectName("OrliskMsgBox");
  setWindowTitle(Latin1(title));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  if (style & kMbNoClose) setWindowFlag(Qt::WindowCloseButtonHint, false);
  const QFont font = BoxQFont();
  setFont(font);

  edit_ = new QTextEdit(this);
  edit_->setReadOnly(true);
  edit_->setFrameShape(QFrame::NoFrame);
  edit_->setFont(font);
  edit_->setFocusPolicy(Qt::NoFocus);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->document()->setDocumentMargin(0);
  if (style & kMbRtlReading) edit_->setLayoutDirection(Qt::RightToLeft);
  // The display text has "\n" for CR LF: runs are moved to match.
  QString shown;
  // Maps each index of the cleaned text to its index in the shown text. A CR before an LF shares
  // the LF's position, so in "ab\r\ncd" the c at 4 maps to 3.
  std::vector<int> position(text_.text.size() + 1, 0);
  for (size_t i = 0; i < text_.text.size(); ++i) {
    position[i] = int(shown.size());
    if (text_.text[i] == '\r' && i + 1 < text_.text.size() && text_.text[i + 1] == '\n') continue;
    // The uchar cast keeps Latin-1 bytes above 127 as their own code points.
    shown += QChar(uchar(text_.text[i]));
  }
  position[text_.text.size()] = int(shown.size());
  edit_->setPlainText(shown);
  QTextCursor all(edit_->document());
  all.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setAlignment((style & kMbRight) ? Qt::AlignRight : Qt::AlignLeft);
  all.mergeBlockFormat(block);
  for (const auto& [start, length] : text_.bold) {
    QTextCursor c(edit_->document());
    c.setPosition(position[size_t(start)]);
    c.setPosition(position[size_t(start + length)], QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.mergeCharFormat(bold);
  }

  // The control's size: measured with the box font; with bold runs, widened until the text
  // fits the measured height.
  const QFontMetrics metrics(font);
  const int line_height =
      metrics.height() + metrics.leading() + (g_font.face == "MS PGothic" ? 1 : 0);
  TextExtent e = MeasureBoxText(
      text_.text, [&](std::string_view line) { return metrics.horizontalAdvance(Latin1(line)); },
      line_height);
  int w = e.width + 10;
  // The measured width can be too small for bold text. The document is laid out at up to 21
  // widths, 10 apart, and the first width whose height fits is kept; if none fits, the widest
  // ideal width plus 10 is used.
  if (!text_.bold.empty()) {
    int widest = w;
    bool fits = false;
    for (int i = 0; i <= 20 && !fits; ++i) {
      edit_->document()->setTextWidth(e.width + 10 * i);
      const int wanted_h = int(std::ceil(edit_->document()->size().height()));
      widest = std::max(widest, int(std::ceil(edit_->document()->idealWidth())));
      w = e.width + 10 * i;
      fits = e.height >= wanted_h;
    }
    if (!fits) w = widest + 10;
  }
  const int h = e.height;
  outer_ = BoxSize(w, h);
  const int cw = outer_.width - 2 * kFrame, ch = outer_.height - 2 * kFrame - kCaption;
  setFixedSize(cw, ch);
  // The text is centred right of the stripe and above the button band, and its control reaches 39
  // pixels above the bottom.
  const int x = (cw - w - kStripe) / 2 + kStripe, y = (ch - h - 36) / 2;
  edit_->setGeometry(x, y, w, ch - y - 39);

  // Bits 8 to 11 pick the default button, wrapped by the button count: 0x200 with two buttons
  // gives index 0.
  const int default_index = buttons_.empty() ? 0 : int((style >> 8) & 0xF) % int(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto* b = new QPushButton(Latin1(buttons_[i].first), this);
    b->setFont(font);
    // Buttons are right-aligned: the last one's left edge is at cw-80, and each earlier one is 70
    // further left.
    b->setGeometry(cw - 80 - kButtonWidth * int(buttons_.size() - 1 - i), ch - 29, kButtonWidth,
                   kButtonHeight);
    b->setDefault(int(i) == default_index);
    connect(b, &QPushButton::clicked, this, [this, i] { Choose(int(i)); });
    button_widgets_.push_back(b);
  }
  focus_ = default_index;
  if (!button_widgets_.empty()) button_widgets_[size_t(focus_)]->setFocus();
  if (timeout_ms > 0)
    QTimer::singleShot(timeout_ms, this, [this] {
      const int code = TimeoutChoice(buttons_);
      for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].second == code) return Choose(int(i));
    });
  // Application-wide, so keys reach the filter wherever focus is. Choose or closeEvent removes it.
  qApp->installEventFilter(this);
  filtering_ = true;
}

void MsgBoxDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void MsgBoxDialog::Choose(int index) {
  // Out-of-range indexes are ignored, for example Enter on a box with no buttons.
  if (index < 0 || size_t(index) >= buttons_.size()) return;
  result_ = buttons_[size_t(index)].second;
  if (filtering_) qApp->removeEventFilter(this);
  filtering_ = false;
  done(result_);
}

void MsgBoxDialog::MoveFocus(int by) {
  if (buttons_.empty()) return;
  const int n = int(buttons_.size());
  // The double modulo keeps the index non-negative: focus 0 moved by -1 among 3 buttons gives 2.
  focus_ = ((focus_ + by) % n + n) % n;
  button_widgets_[size_t(focus_)]->setFocus();
}

bool MsgBoxDialog::ChooseByLetter(QChar c) {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (!c.isNull() && Accelerator(buttons_[i].first) == c.toUpper()) {
      Choose(int(i));
      return true;
    }
  return false;
}

bool MsgBoxDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !isVisible())
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Alt with text chooses by accelerator and swallows the key even when no button matches.
  if (key->modifiers() & Qt::AltModifier) {
    if (key->text().isEmpty()) return QDialog::eventFilter(watched, event);
    ChooseByLetter(key->text().at(0));
    return true;
  }
  switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Backtab:
      MoveFocus(-1);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Right:
    case Qt::Key_Down:
      MoveFocus(1);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Choose(focus_);
      return true;
    default:
      // Plain letters A to Z also choose by accelerator and are always swallowed; other keys go to
      // the base filter.
      if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
        ChooseByLetter(QChar(char('A' + key->key() - Qt::Key_A)));
        return true;
      }
      return QDialog::eventFilter(watched, event);
  }
}

void MsgBoxDialog::closeEvent(QCloseEvent* event) {
  // A box without a close button cannot be closed until Choose has set a result.
  if ((style_ & kMbNoClose) && result_ == 0) {
    event->ignore();
    return;
  }
  if (filtering_) qApp->removeEventFilter(this);
  filtering_ = false;
  QDialog::closeEvent(event);
}

void MsgBoxDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int cw = width(), ch = height();
  p.fillRect(rect(), palette().color(QPalette::Base));
  // The 35-pixel button band sits under a shadow line and a white line, and the stripe stops at
  // the shadow line.
  p.fillRect(0, ch - 35, cw, 35, palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::Shadow));
  p.drawLine(0, ch - 37, cw, ch - 37);
  p.setPen(Qt::white);
  p.drawLine(0, ch - 36, cw, ch - 36);
  p.fillRect(0, 0, kStripe, ch - 37, QColor(0, 78, 152));
  StyleIcon(style_, style()).paint(&p, 11, 20, 32, 32);
}

int ShowMsgBox(int owner_code, std::string_view text_in, std::string_view title, int timeout_ms,
               unsigned style, int charset, std::string_view button_list,
               const std::function<void(MsgBoxDialog&)>& prepare) {
  // Charsets 177 and 178 force right alignment and right-to-left reading.
  if (charset == 177 || charset == 178) style |= kMbRight | kMbRtlReading;
  std::string text(text_in);
  // Owner code 0 gets a bold heading made from the title, upper-cased when found in the list, so
  // "Error" becomes "ERROR".
  if (owner_code == 0) {
    const std::string heading = FindText("|Error|Attention|Confirm|", title) != std::string::npos
                                    ? UpperCase(title)
                                    : std::string(title);
    text = "<<b>" + heading + "</b><P><P>" + text + "<P>";
  }
  // Owner code 2 makes a box the user cannot close without choosing a button.
  if (owner_code == 2) style |= kMbNoClose;
  QWidget* owner = QApplication::activeWindow();
  // The active window is disabled while the box runs; it is enabled and activated again after the
  // box is destroyed.
  if (owner) owner->setEnabled(false);
  int result = 0;
  {
    MsgBoxDialog box(owner, text, title, timeout_ms, style, button_list);
    box.setModal(true);
    if (prepare) QTimer::singleShot(0, &box, [&] { prepare(box); });
    box.exec();
    result = box.Result();
  }
  if (owner) {
    owner->setEnabled(true);
    owner->activateWindow();
  }
  PumpWait(100);
  return result;
}

int WindowBoxes::ShowBox(std::string_view caption, std::string_view text, BoxButtons buttons) {
  // An "Error" caption gets the 0x10 icon and other OK boxes get 0x30. OkCancel and YesNo take
  // sets 1 and 4 with the 0x20 icon.
  const bool error = SameText(caption, "Error");
  unsigned style = 0;
  switch (buttons) {
    case BoxButtons::kOk:
      style = error ? 0x10 : 0x30;
      break;
    case BoxButtons::kOkCancel:
      style = 0x21;
      break;
    case BoxButtons::kYesNo:
      style = 0x24;
      break;
  }
  return ShowMsgBox(0, text, caption, 0, style, charset_, buttons_);
}

}  // namespace stub
