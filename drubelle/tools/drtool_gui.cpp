// drtool render and print: the window offscreen, loaded and animated as the arguments say.
#include <QApplication>
#include <QBuffer>
#include <QPrinter>
#include <memory>
#include <stdexcept>

#include "common/atomic_file.h"
#include "drubelle/text_number.h"
#include "drubelle/tools/drtool.h"
#include "drubelle/watch_window.h"

namespace drtool {
namespace {

// Made first and ended last by the command: it must outlive every widget.
std::unique_ptr<QApplication> Application() {
  // QApplication keeps references to argc and argv for as long as it exists, so they are statics.
  static int argc = 1;
  static char name[] = "drtool";
  static char* argv[] = {name, nullptr};
  // Runs without a display: the offscreen platform is used unless the environment already names
  // one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QApplication>(argc, argv);
}

// The window of the inner size, after Load, Run and the ticks; errors end the command.
std::unique_ptr<drubelle::frmWatch> AnimatedWindow(Options& options) {
  drubelle::InnerSize size = TakeInnerSize(options);
  auto form = std::make_unique<drubelle::frmWatch>(options.Require("--catalog"));
  long ticks = drubelle::RoundToInteger(options.Number("--ticks", 0));
  form->SetControls(TakeControls(options));
  std::string failure;
  // errorBox only records the message, so the first failure stops the ticks and is thrown below.
  form->errorBox = [&failure](const drubelle::ViewerError& e) { failure = e.what(); };
  // Lifts the window's own minimum size so the requested size can be applied. Twips are converted
  // to pixels by integer division.
  form->setMinimumSize(1, 1);
  form->resize(int(size.width / drubelle::kTwipsPerPixel),
               int(size.height / drubelle::kTwipsPerPixel));
  form->show();
  // Handles the events from show, including resizeEvent, which sizes the canvas before anything is
  // drawn.
  QApplication::processEvents();
  form->cmdLoad_Click();
  form->cmdRun_Click();
  for (long tick = 0; tick < ticks && failure.empty(); ++tick) form->Timer1_Timer();
  if (!failure.empty()) throw std::runtime_error(failure);
  return form;
}

int RunRender(Options& options) {
  std::string png = options.Require("--png");
  // The application is created before the window and declared before it, so it is destroyed after
  // the window.
  auto app = Application();
  auto form = AnimatedWindow(options);
  options.Finish();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The image is encoded in memory first, so a failed encode writes nothing.
  if (!form->grab().toImage().save(&buffer, "PNG")) throw std::runtime_error("cannot encode PNG");
  sky::WriteFileAtomically(png, std::string_view(bytes.constData(), size_t(bytes.size())));
  return 0;
}

int RunPrint(Options& options) {
  std::string pdf = options.Require("--pdf");
  auto app = Application();
  auto form = AnimatedWindow(options);
  options.Finish();
  // The printer writes to the temporary path, and Commit runs only if PrintOn has not thrown.
  sky::AtomicFile file(pdf);
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file.TemporaryPath().string()));
  form->PrintOn(printer);
  file.Commit();
  return 0;
}

const char kWindowArgs[] =
    "--catalog FILE --ra H --ra-range R --dec D --dec-range R --mag M [--width TWIPS "
    "--height TWIPS] [--increment N --steps N --direction future|past --trail --ticks K]";
// --trail is a flag for both window commands.
Register render_command{{"render", std::string(kWindowArgs) + " --png FILE", RunRender},
                        {"--trail"}};
Register print_command{{"print", std::string(kWindowArgs) + " --pdf FILE", RunPrint}, {"--trail"}};

}  // namespace
}  // namespace drtool
