// What the desktop writes, judged by independent programs: FITS by fitsverify, the JPEG export by
// djpeg and ImageMagick, printing by poppler, RTF by unrtf. And the results window.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPrinter>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "common/atomic_file.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/results_window.h"
#include "quillmere/ui/tests/ui_fixture.h"
#include "quillmere/ui/text_window.h"

namespace fs = std::filesystem;

namespace qm::testing {
namespace {

// The output of a shell command and its exit status.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  // 2>&1 folds the tool's error stream into the returned text, so a failed check prints the tool's
  // complaint in its message; WEXITSTATUS turns pclose's wait status into the plain exit code the
  // tests compare with 0.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return {out, WEXITSTATUS(status)};
}

// Runs of blanks as one: the converters lay text out in their own way.
std::string Squeezed(const std::string& text) {
  std::string out;
  // A blank is dropped only when the last kept character is also a blank, so "a   b" becomes "a
  // b"; tabs and line ends are kept as they are.
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

// Tests build main windows through Window and steer the file chooser by setting chosen before each
// command; requests records every dialog the window asked for, so the offered name or extension
// can be checked afterwards.
class FilesTest : public DesktopTest {
 protected:
  // A main window with `files` dropped on it and a file chooser answering `chosen`.
  std::unique_ptr<MainWindow> Window(const std::vector<std::string>& files) {
    auto window = std::make_unique<MainWindow>(ui, std::vector<std::string>{});
    window->Startup();
    window->DropFiles(files);
    // The chooser is installed after the drop, so loading the dropped files never reaches it; each
    // call returns what chosen holds at that moment, which is why tests reassign chosen between
    // commands.
    window->SetFileChooser([this](const FileDialogRequest& request) {
      requests.push_back(request);
      return chosen;
    });
    return window;
  }
  std::vector<std::string> chosen;
  std::vector<FileDialogRequest> requests;
};

// The three sources already exist, so a single Confirm box lists all three names; answering No
// refuses the replacement, and the byte comparison of m1 below shows nothing was written.
TEST_F(FilesTest, SaveAllFitsAsksOnceBeforeReplacingSources) {
  const std::string m1 = MakeFits("m1.fits", 40, 30), m2 = MakeFits("m2.fits", 40, 30);
  const std::string sbig_like = MakeFits("m3.fit", 40, 30);
  auto window = Window({m1, m2, sbig_like});
  ASSERT_EQ(LoadedImageCount, 3);
  const std::string before = sky::ReadWholeFile(m1);
  answer = ModalResult::No;
  window->Run(Cmd::SaveAllFits);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, "Confirm");
  EXPECT_EQ(boxes.back().text, "'m1.fits', 'm2.fits', 'm3.fit' already exist.\nReplace existing Files?");
  EXPECT_EQ(sky::ReadWholeFile(m1), before);
  // A stack of 5 is saved under its own name, which does not exist yet: no question.
  ImageSlots[0]->CombinedCount = 5;
  boxes.clear();
  window->Run(Cmd::SaveAllFits);
  EXPECT_TRUE(fs::exists(fs::path(m1).parent_path() / "m1+4.fits"));
  ASSERT_EQ(boxes.size(), 1u);  // the question about the other two only
  answer = ModalResult::Yes;
  // With Yes all three are written; fitsverify -q must then exit 0 and print OK for the stacked
  // file and for both replaced sources.
  window->Run(Cmd::SaveAllFits);
  for (const std::string& file : {(fs::path(m1).parent_path() / "m1+4.fits").string(), m2, sbig_like}) {
    const auto [out, status] = Shell("fitsverify -q '" + file + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("OK"), std::string::npos) << out;
  }
}

TEST_F(FilesTest, JpegAndBitmapExportsAreTheWindowsPicture) {
  auto window = Window({MakeFits("e.fits", 300, 200)});
  ImageWindow* image = window->ImageWindows().at(0);
  window->Host()->setActiveSubWindow(window->Host()->subWindowList().at(0));
  // Zoom 2 on the 300 x 200 image makes both exports 600 x 400, so they carry the zoomed picture
  // rather than the raw pixel grid.
  image->SetZoomLevel(2.0f);
  chosen = {TempFile("e.jpg")};
  window->Run(Cmd::ExportJpeg);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().file_name, "e.jpg");
  // djpeg writes a PNM whose header holds the width and height, so the first 20 bytes are enough
  // to find "600 400".
  const auto [info, status] = Shell("djpeg -pnm '" + chosen[0] + "' | head -c 20");
  EXPECT_EQ(status, 0) << info;
  EXPECT_NE(info.find("600 400"), std::string::npos) << info;
  // identify's %Q reports the JPEG quality, so the export is expected at quality 90 and 600 x 400
  // pixels.
  const auto [quality, q_status] = Shell("identify -format '%Q %w %h' '" + chosen[0] + "'");
  EXPECT_EQ(quality, "90 600 400");
  // The folder of the chosen file is remembered with a trailing slash.
  EXPECT_EQ(Settings.ExportDir, fs::path(chosen[0]).parent_path().string() + "/");
  chosen = {TempFile("e.bmp")};
  window->Run(Cmd::ExportBitmap);
  QImage bitmap(QString::fromStdString(chosen[0]));
  ASSERT_EQ(bitmap.size(), QSize(600, 400));
  QImage shown(600, 400, QImage::Format_RGB32);
  // The bitmap must match what the view renders pixel for pixel, once both are in RGB32.
  image->View()->Render(shown, 0, 400);
  EXPECT_EQ(bitmap.convertToFormat(QImage::Format_RGB32), shown);
}

TEST_F(FilesTest, TextWindowsSavePlainOrRtfAndPrint) {
  // A report with CR LF line ends and a Latin-1 degree sign.
  const std::string text = "COD XXX\r\nOBS J. Doe\r\n     K22A00B  C2022 08 15.87 \xB0 end\r\n";
  const std::string report = TempFile("MPCReport.txt");
  // The CR LF line ends and the single 0xB0 byte are written as they are, so the plain save can be
  // compared byte for byte.
  WriteBytes(report, text);
  auto window = Window({report});
  TextWindow* editor = window->Host()->Children<TextWindow>().at(0);
  window->Host()->setActiveSubWindow(window->Host()->subWindowList().at(0));
  EXPECT_EQ(editor->windowTitle(), "MPCReport.txt");
  chosen = {TempFile("saved.txt")};
  window->Run(Cmd::SaveText);
  // A .txt save gives back the exact bytes, line ends and Latin-1 byte included.
  EXPECT_EQ(sky::ReadWholeFile(chosen[0]), text);
  EXPECT_EQ(requests.back().default_extension, ".rtf");
  // The upper-case .RTF name still selects rich text, since unrtf must parse the result; the
  // window is then retitled to the new name.
  chosen = {TempFile("saved.RTF")};
  window->Run(Cmd::SaveText);
  const auto [plain, status] = Shell("unrtf --text '" + chosen[0] + "'");
  EXPECT_EQ(status, 0) << plain;
  EXPECT_NE(plain.find("OBS J. Doe"), std::string::npos) << plain;
  // The report has two blanks after K22A00B and converters may change that count, so the search
  // uses one blank and the output is squeezed.
  EXPECT_NE(Squeezed(plain).find("K22A00B C2022 08 15.87"), std::string::npos) << plain;
  EXPECT_EQ(editor->windowTitle(), "saved.RTF");

  const std::string pdf = TempFile("print.pdf");
  // The printer setup hook sends printing to a PDF file and returns true so printing goes ahead.
  window->SetPrinterSetup([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  });
  window->Run(Cmd::PrintText);
  const auto [printed, p_status] = Shell("pdftotext -layout '" + pdf + "' -");
  EXPECT_NE(Squeezed(printed).find("K22A00B C2022 08 15.87"), std::string::npos) << printed;
  const auto [pdf_info, i_status] = Shell("pdfinfo '" + pdf + "'");
  // pdfinfo shows a title taken from the window caption, which is saved.RTF after the rich-text
  // save.
  EXPECT_NE(pdf_info.find("Title:           saved.RTF"), std::string::npos) << pdf_info;
}

TEST_F(FilesTest, RichTextShowsFormattedAndSavesItsFormatting) {
  const std::string notes = TempFile("notes.rtf");
  WriteBytes(notes,
             "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
             "{\\*\\generator Writer;}\\f0\\fs24 Plain {\\b bold} \\i italic\\i0  {\\cf1 red}\\par\n"
             "caf\\'e9 \\u8364? {\\ul under} \\{x\\}\\par}");
  const QString text = QString::fromUtf8("Plain bold italic red\ncafé € under {x}\n");
  auto window = Window({notes});
  window->Host()->setActiveSubWindow(window->Host()->subWindowList().at(0));
  // Checked for the window opened from the original file and again for one opened from the
  // re-saved file, so loading and saving keep the same formatting.
  auto check_shown = [&](TextWindow* window) {
    QPlainTextEdit* shown = window->Editor();
    EXPECT_EQ(shown->toPlainText(), text);
    auto format = [&](const char* word) { return shown->document()->find(word).charFormat(); };
    EXPECT_EQ(format("bold").fontWeight(), QFont::Bold);
    EXPECT_NE(format("Plain").fontWeight(), QFont::Bold);
    EXPECT_TRUE(format("italic").fontItalic());
    EXPECT_FALSE(format("red").fontItalic());
    EXPECT_EQ(format("red").foreground().color(), QColor(255, 0, 0));
    EXPECT_TRUE(format("under").fontUnderline());
    // \fs24 counts half points, so Plain is set at 12 points.
    EXPECT_EQ(format("Plain").fontPointSize(), 12.0);
  };
  check_shown(window->Host()->Children<TextWindow>().at(0));

  // Saved as rich text it reads back the same, here and in unrtf; saved plain it is its text.
  chosen = {TempFile("again.rtf")};
  window->Run(Cmd::SaveText);
  const auto [html, status] = Shell("unrtf --html '" + chosen[0] + "'");
  EXPECT_EQ(status, 0) << html;
  // unrtf turns the colour back into a font color attribute, so red must still sit inside #ff0000.
  EXPECT_NE(html.find("color=\"#ff0000\">red<"), std::string::npos) << html;
  // Font tags aside, the styles stand around their words.
  const std::string styled = std::regex_replace(html, std::regex("</?font[^>]*>"), "");
  for (const char* word : {"<b>bold</b>", "<i>italic</i>", "<u>under</u>", "caf&eacute; &euro;"})
    EXPECT_NE(styled.find(word), std::string::npos) << word << "\n" << html;
  // The window made here lives until the end of this statement, long enough for check_shown to
  // inspect its text window.
  check_shown(Window({chosen[0]})->Host()->Children<TextWindow>().at(0));
  chosen = {TempFile("notes.txt")};
  window->Run(Cmd::SaveText);
  // The plain save is Latin-1: é is the single byte 0xE9, and the 27-byte prefix ("Plain bold
  // italic red\n" is 22, "caf" 3, é 1, blank 1) stops before the euro sign.
  EXPECT_EQ(sky::ReadWholeFile(chosen[0]).substr(0, 27), "Plain bold italic red\ncaf\xE9 ");
}

TEST_F(FilesTest, TextWindowMessagesAndHeader) {
  auto window = Window({});
  // Opening a missing file shows one Error box with the full path and still returns a window, with
  // empty text.
  TextWindow* missing = window->OpenTextWindow(TempFile("gone.txt"), true, false);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, "Error");
  EXPECT_EQ(boxes.back().text, "File '" + TempFile("gone.txt") + "' not found.");
  EXPECT_TRUE(missing->Editor()->toPlainText().isEmpty());

  // The extra header card gives the header listing something specific to look for.
  window->DropFiles({MakeFits("h.fits", 8, 8, {"OBJECT  = 'M 42'"})});
  // The new image's subwindow is last in the list, and it must be active for DisplayHeader to list
  // its header.
  window->Host()->setActiveSubWindow(window->Host()->subWindowList().back());
  window->Run(Cmd::DisplayHeader);
  TextWindow* header = window->Host()->Children<TextWindow>().back();
  EXPECT_EQ(header->windowTitle(), "h.fits - Header Information");
  EXPECT_TRUE(header->Editor()->isReadOnly());
  EXPECT_TRUE(header->Editor()->toPlainText().contains("OBJECT  = 'M 42'"));
}

TEST_F(FilesTest, ImageCatalogListsAllButKnownObjects) {
  auto window = Window({MakeFits("cat.fits", 40, 30)});
  window->Host()->setActiveSubWindow(window->Host()->subWindowList().at(0));
  TObjList& list = *ObjListSlots[0];
  for (ObjKind kind : {ObjKind::Reference, ObjKind::Known, ObjKind::Moving}) {
    auto obj = std::make_unique<TCCDObj>();
    obj->Kind = kind;
    // Only the known object carries this designation, so its absence from the listing shows that
    // known objects are left out.
    obj->Designation = kind == ObjKind::Known ? "K22A00B (17.1)" : "obj";
    list.Add(std::move(obj));
  }
  window->EnableMenuItems();  // as the Images menu does when it opens
  EXPECT_TRUE(window->Action(Cmd::ImageCatalog)->isEnabled());
  window->Run(Cmd::ImageCatalog);
  TextWindow* listing = window->Host()->Children<TextWindow>().back();
  EXPECT_EQ(listing->windowTitle(), "cat.cat");
  const QStringList lines = listing->Editor()->toPlainText().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);  // three heading lines, two objects
  EXPECT_TRUE(lines[0].startsWith(" Type    RA           dRA        Dec.        dDec     V      dV"));
  // The second heading line is 112 characters wide and the third is a blank followed by 125
  // dashes.
  EXPECT_EQ(lines[1].size(), 112);
  EXPECT_EQ(lines[2], " " + QString(125, '-'));
  EXPECT_FALSE(listing->Editor()->toPlainText().contains("K22A00B"));
}

// One row, as after reducing a single image: the window sized while hidden shows its titles and
// the row whole, the columns filling the grid.
TEST_F(FilesTest, ResultsWindowShowsASingleRowWhole) {
  // The parent area is 1000 x 600 and shown, so the window's placement can be checked against its
  // bottom-right corner.
  QWidget area;
  area.resize(1000, 600);
  area.show();
  auto* results = new ResultsWindow(&area);
  ResultsRow row;
  row.file_name = "big.fits";
  row.count_title = "Detections";
  row.count = row.matched = row.astrometric = row.photometric = 27;
  row.fit_order = 1;
  results->SetRow(1, row, true);
  // Queued layout and resize events are handled before any size is read.
  QApplication::processEvents();
  const QTableWidget& grid = *results->Grid();
  EXPECT_EQ(results->size(), QSize(665, 36));
  // A 2-pixel margin: the bottom-right corner lands at (998, 598) inside the 1000 x 600 area.
  EXPECT_EQ(results->geometry().bottomRight(), QPoint(1000 - 2, 600 - 2));
  int columns = 0;
  for (int c = 0; c < 9; ++c) columns += grid.columnWidth(c);
  // The nine column widths must add up to the viewport width, with one pixel of tolerance per
  // column.
  EXPECT_NEAR(columns, grid.viewport()->width(), 9) << "the columns fill the grid";
  // The file-name column is at least twice as wide as the count column.
  EXPECT_GE(grid.columnWidth(0), 2 * grid.columnWidth(1));
  EXPECT_LE(grid.rowViewportPosition(0) + grid.rowHeight(0), grid.viewport()->height()) << "the row whole";
  const QHeaderView& titles = *grid.horizontalHeader();
  EXPECT_GE(titles.height(), QFontMetrics(titles.font()).height()) << "the titles whole";
  // Only when QM_SCREENSHOT_DIR is set is a picture of the window saved for inspection.
  if (!qgetenv("QM_SCREENSHOT_DIR").isEmpty())
    results->grab().save(QString::fromLocal8Bit(qgetenv("QM_SCREENSHOT_DIR")) + "/results-one-row.png");
  // Rows below the maximum height all show, without a scroll bar.
  results->SetRow(2, row, true);
  results->SetRow(3, row, true);
  QApplication::processEvents();
  // Added rows keep the fixed kRowHeight.
  EXPECT_EQ(grid.rowHeight(2), ResultsWindow::kRowHeight);
  EXPECT_LE(grid.rowViewportPosition(2) + grid.rowHeight(2), grid.viewport()->height()) << "the last row whole";
  EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
}

TEST_F(FilesTest, ResultsWindowCellsAndSize) {
  Settings.PosResidual = 1.0f;
  ResultsWindow results;
  ResultsRow five;
  five.file_name = "a.fits";
  five.astrometric = 5;
  five.fit_order = 1;
  five.mean_dra = 1.0f;
  five.mean_ddec = 1.2f;
  ResultsRow six = five;
  six.file_name = "b.fits";
  six.astrometric = 6;
  results.SetRow(1, five, true);
  results.SetRow(2, six, true);
  const QTableWidget& grid = *results.Grid();
  // File names are shown after one leading blank, and dRA with two decimals and a second mark.
  EXPECT_EQ(grid.item(0, 0)->text(), " a.fits");
  EXPECT_EQ(grid.item(0, 5)->text(), "1.00\"");
  struct Cell {
    int row, column;
    bool red;
  };
  // Row a has 5 astrometric stars and row b 6, and only the 5 is red in column 3; dRA equal to
  // PosResidual (1.00") stays uncoloured while dDec 1.2, above it, turns red.
  const Cell cells[] = {{0, 3, true}, {1, 3, false}, {0, 5, false}, {0, 6, true}};
  for (const Cell& c : cells)
    EXPECT_EQ(grid.item(c.row, c.column)->foreground().color() == Qt::red, c.red)
        << c.row << "," << c.column;
  // Column 1's title follows the row's count_title, here left at its default; the other titles
  // come from kResultsTitles.
  for (int c = 0; c < 9; ++c)
    EXPECT_EQ(grid.horizontalHeaderItem(c)->text().toStdString(),
              c == 1 ? five.count_title : std::string(kResultsTitles[size_t(c)]));
  const int narrow = results.width();
  EXPECT_EQ(narrow, 665);
  for (int row = 3; row <= 8; ++row) results.SetRow(row, six, true);
  // With eight rows the window is 10 pixels wider than with two and stops growing in height at
  // kMaxHeight.
  EXPECT_EQ(results.width(), narrow + 10);
  EXPECT_EQ(results.height(), ResultsWindow::kMaxHeight);
}

}  // namespace
}  // namespace qm::testing
