// The main window's layout: the image view, the toolbar's views, the drawer, the status line
// and read-outs, and the information panel, each control wired to its handler.
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/kit/widgets/window_frames.h"

namespace fw {

// Builds a text field and a separate stepper. Each handler receives whichever of the two sent the
// change. The stepper is 18 px wide, so only its arrows show.
SteppedField NGCCatalogWindow::makeField(const QString& name, double min, double max, double step, int decimals) {
  SteppedField field;
  field.text = new QLineEdit;
  field.text->setAccessibleName(name);
  field.text->setMaximumWidth(64);
  field.stepper = new Stepper;
  field.stepper->setAccessibleName(name + " stepper");
  field.stepper->setRange(min, max);
  field.stepper->setSingleStep(step);
  field.stepper->setDecimals(decimals);
  field.stepper->setFixedWidth(18);
  field.stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  return field;
}

namespace {

// Lays widgets out left to right with no margins, 3 px of spacing and a trailing stretch, so they
// stay packed to the left.
QWidget* row(std::initializer_list<QWidget*> widgets) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  for (QWidget* w : widgets) layout->addWidget(w);
  layout->addStretch();
  return box;
}

// Adds a unit label after the stepper only when a unit is given.
QWidget* fieldRow(const SteppedField& f, const QString& unit = {}) {
  return unit.isEmpty() ? row({f.text, f.stepper}) : row({f.text, f.stepper, new QLabel(unit)});
}

// A read-only, centred text box of fixed height with no scroll bars. Text that does not fit is cut
// off rather than scrolled.
TextView* readOut(const QString& name, int height) {
  auto* view = new TextView;
  view->setAccessibleName(name);
  view->setReadOnly(true);
  view->setFixedHeight(height);
  view->document()->setDocumentMargin(2);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setAlignment(Qt::AlignHCenter);
  return view;
}

// Uses the title as the accessible name as well as the label.
QCheckBox* checkBox(const QString& title) {
  auto* box = new QCheckBox(title);
  box->setAccessibleName(title);
  return box;
}

}  // namespace

void NGCCatalogWindow::buildWidgets() {
  imageView_ = new TavrelImageView;
  imageView_->setAccessibleName("Survey Image");
  // The window owns the save controller through a unique_ptr. The image view receives only a raw
  // pointer to it.
  saveImageController_ = std::make_unique<SaveImageController>(defaults_);
  imageView_->setSaveImageController(saveImageController_.get());
  setCentralWidget(imageView_);

  // Position (the toolbar's RA Dec view).
  raHours = makeField("RA hours", -1, 24, 1, 0);
  // The minutes and seconds steppers can go one step below zero (-1 and -0.1), and positionChanged
  // receives that value.
  raMinutes = makeField("RA minutes", -1, 60, 1, 0);
  raSeconds = makeField("RA seconds", -0.1, 60, 0.1, 1);
  // Degrees start at 0 because the sign is held by the separate sign button.
  decDegrees = makeField("Dec degrees", 0, 90, 1, 0);
  decMinutes = makeField("Dec minutes", -1, 60, 1, 0);
  decSeconds = makeField("Dec seconds", -0.1, 60, 0.1, 1);
  decDegreesSignButton = new QToolButton;
  decDegreesSignButton->setAccessibleName("Dec sign");
  // Both the stepper and the text of each field report to positionChanged, together with which
  // widget sent the change.
  for (SteppedField* f : {&raHours, &raMinutes, &raSeconds, &decDegrees, &decMinutes, &decSeconds}) {
    f->text->setMaximumWidth(44);
    // f points at a member of the window, so the captured pointer stays valid as long as the
    // window exists.
    connect(f->stepper, &QDoubleSpinBox::valueChanged, this, [this, f] { positionChanged(f->stepper); });
    connect(f->text, &QLineEdit::editingFinished, this, [this, f] { positionChanged(f->text); });
  }
  connect(decDegreesSignButton, &QToolButton::clicked, this, [this] { toggleDecSign(); });
  radecView = row({new QLabel("RA"), raHours.text, raHours.stepper, raMinutes.text, raMinutes.stepper,
                   raSeconds.text, raSeconds.stepper, new QLabel("Dec"), decDegreesSignButton, decDegrees.text,
                   decDegrees.stepper, decMinutes.text, decMinutes.stepper, decSeconds.text, decSeconds.stepper});

  // Overlay switches (the toolbar's options view).
  showGridCheckBox = checkBox("Grid");
  showLabelsCheckBox = checkBox("Labels");
  cameraOverlayCheckBox = checkBox("Camera");
  colorizeCheckBox = checkBox("Colorize");
  checkboxView = row({showGridCheckBox, showLabelsCheckBox, cameraOverlayCheckBox, colorizeCheckBox});
  // Grid, labels and camera redraw the overlays through parameterChanged. Colorize, by contrast,
  // recolours the image itself.
  for (QCheckBox* box : {showGridCheckBox, showLabelsCheckBox, cameraOverlayCheckBox})
    connect(box, &QCheckBox::clicked, this, [this] { parameterChanged(); });
  connect(colorizeCheckBox, &QCheckBox::clicked, this, [this] { colorizeAndDisplayImage(); });

  zoomText = new QLabel;
  zoomText->setAccessibleName("Zoom");
  zoomText->setMinimumWidth(70);
  zoomView = row({zoomText});
  // Each item carries a mode number (Hand 0, Crosshair 1), and that number, not the row, is what
  // toolChange receives.
  toolSegmentedControl = new QComboBox;
  toolSegmentedControl->setAccessibleName("Tool Mode");
  toolSegmentedControl->addItem("Hand", 0);
  toolSegmentedControl->addItem("Crosshair", 1);
  // activated fires only on a user's choice, not when the index is set from code.
  connect(toolSegmentedControl, &QComboBox::activated, this,
          [this](int index) { toolChange(toolSegmentedControl->itemData(index).toInt()); });
  toolView = row({toolSegmentedControl});

  // The drawer.
  auto* drawerBody = new QWidget;
  auto* drawerLayout = new QVBoxLayout(drawerBody);

  auto* searchBox = new QGroupBox("Search");
  auto* searchLayout = new QVBoxLayout(searchBox);
  // The search field starts filled with "31".
  searchField = new QLineEdit("31");
  searchField->setAccessibleName("Search");
  searchMenuButton = new QToolButton;
  searchMenuButton->setText("Catalog");
  searchMenuButton->setAccessibleName("Search Catalog");
  searchMenuButton->setPopupMode(QToolButton::InstantPopup);
  searchMenu = new QMenu(searchMenuButton);
  // The actions get tags 1 to 3 in list order: NGC, Messier, IC. searchMenuItemChosen receives
  // these tags.
  int tag = 1;
  for (const char* title : {"NGC Search", "Messier Search", "IC Search"}) {
    QAction* item = searchMenu->addAction(title);
    item->setData(tag);
    item->setCheckable(true);
    // tag is captured by value, so each action keeps its own number even after ++tag.
    connect(item, &QAction::triggered, this, [this, tag] { searchMenuItemChosen(tag); });
    ++tag;
  }
  // A titled separator. Any actions added after it appear under that title.
  searchMenu->addSeparator()->setText("Recent Searches");
  // Every action is validated just before the menu opens, so check marks and enabled states match
  // the moment it is shown.
  connect(searchMenu, &QMenu::aboutToShow, this, [this] {
    for (QAction* item : searchMenu->actions()) validateMenuItem(item);
  });
  searchMenuButton->setMenu(searchMenu);
  connect(searchField, &QLineEdit::returnPressed, this, [this] { search(); });
  searchLayout->addWidget(row({searchMenuButton, searchField}));
  objectText = readOut("Object", 120);
  searchLayout->addWidget(objectText);
  drawerLayout->addWidget(searchBox);

  auto* surveyBox = new QGroupBox("DSS Survey");
  auto* surveyLayout = new QFormLayout(surveyBox);
  dssSurveyPopup = new QComboBox;
  dssSurveyPopup->setAccessibleName("DSS Survey");
  // Each survey's item data is kFirstSurveyTag plus its index. fillRequest reads this value as the
  // "DSS Survey ID".
  for (int i = 0; i < surveyTitles().size(); ++i) dssSurveyPopup->addItem(surveyTitles()[i], kFirstSurveyTag + i);
  // Changing the survey resynchronises the dependent controls and then refreshes the object
  // read-out.
  connect(dssSurveyPopup, &QComboBox::activated, this, [this] {
    synchSecondaryControls();
    refreshDssObjectText();
  });
  dssSurveyText = new QLabel;
  dssSurveyText->setWordWrap(true);
  dssSurveyText->setAccessibleName("DSS Survey Description");
  // Width and height step by 0.01 arcmin within 4 to 60, matching the two decimals shown.
  dssImageWidth = makeField("DSS Image Width", 4, 60, 0.01, 2);
  dssImageHeight = makeField("DSS Image Height", 4, 60, 0.01, 2);
  for (SteppedField* f : {&dssImageWidth, &dssImageHeight}) {
    // sizeChanged receives the field and the widget that sent the change.
    connect(f->stepper, &QDoubleSpinBox::valueChanged, this, [this, f] { sizeChanged(*f, f->stepper); });
    connect(f->text, &QLineEdit::editingFinished, this, [this, f] { sizeChanged(*f, f->text); });
  }
  dssObjectText = readOut("DSS Object", 28);
  downloadButton = new QPushButton("Download");
  downloadButton->setAccessibleName("Download");
  // Goes through downloadImage, so pressing the button during a transfer aborts it instead of
  // starting another.
  connect(downloadButton, &QPushButton::clicked, this, [this] { downloadImage(); });
  downloadKill = new QPushButton("Stop");
  downloadKill->setAccessibleName("Stop Download");
  // Stop broadcasts the kill notification instead of cancelling directly.
  connect(downloadKill, &QPushButton::clicked, this, [this] { killDownload(); });
  downloadStatus = new QLabel;
  downloadStatus->setAccessibleName("Download Status");
  downloadProgress = new QProgressBar;
  downloadProgress->setAccessibleName("Download Progress");
  // A 0-to-0 range makes Qt show a busy indicator. The bar stays hidden until downloadBeginning
  // shows it.
  downloadProgress->setRange(0, 0);
  downloadProgress->hide();
  auto* applyOffsetButton = new QPushButton("Center on Camera");
  connect(applyOffsetButton, &QPushButton::clicked, this, [this] { applyOffset(); });
  surveyLayout->addRow(dssSurveyPopup);
  surveyLayout->addRow(dssSurveyText);
  surveyLayout->addRow("Width", fieldRow(dssImageWidth, "arcmin"));
  surveyLayout->addRow("Height", fieldRow(dssImageHeight, "arcmin"));
  surveyLayout->addRow(dssObjectText);
  surveyLayout->addRow(row({downloadButton, downloadKill, downloadStatus}));
  surveyLayout->addRow(downloadProgress);
  surveyLayout->addRow(applyOffsetButton);
  drawerLayout->addWidget(surveyBox);

  auto* cameraBox = new QGroupBox("Camera");
  auto* cameraLayout = new QFormLayout(cameraBox);
  cameraModelMenu = new QComboBox;
  cameraModelMenu->setAccessibleName("Camera Model");
  connect(cameraModelMenu, &QComboBox::activated, this, [this] { parameterChanged(); });
  cameraFocalLength = makeField("Focal Length", 1, 100000, 1, 1);
  cameraAngle = makeField("Camera Angle", -360, 360, 0.5, 2);
  cameraHorzOffset = makeField("Horizontal Offset", -1000, 1000, 0.01, 2);
  cameraVertOffset = makeField("Vertical Offset", -1000, 1000, 0.01, 2);
  // Only the steppers call cameraValueChanged, each with its own pair of step values. Edits to the
  // text fields go to parameterChanged instead.
  connect(cameraFocalLength.stepper, &QDoubleSpinBox::valueChanged, this,
          [this] { cameraValueChanged(cameraFocalLength, cameraFocalLength.stepper, 10, 1); });
  connect(cameraAngle.stepper, &QDoubleSpinBox::valueChanged, this,
          [this] { cameraValueChanged(cameraAngle, cameraAngle.stepper, 5, 0.5); });
  connect(cameraHorzOffset.stepper, &QDoubleSpinBox::valueChanged, this,
          [this] { cameraValueChanged(cameraHorzOffset, cameraHorzOffset.stepper, 0.1f, 0.01f); });
  connect(cameraVertOffset.stepper, &QDoubleSpinBox::valueChanged, this,
          [this] { cameraValueChanged(cameraVertOffset, cameraVertOffset.stepper, 0.1f, 0.01f); });
  for (SteppedField* f : {&cameraFocalLength, &cameraAngle, &cameraHorzOffset, &cameraVertOffset})
    connect(f->text, &QLineEdit::editingFinished, this, [this] { parameterChanged(); });
  cameraAngleSlider = new QSlider(Qt::Horizontal);
  cameraAngleSlider->setAccessibleName("Camera Angle Slider");
  // The slider covers -180 to 180 while the angle field allows -360 to 360. Moving it writes the
  // integer into the text field and redraws, but leaves the stepper's value unchanged.
  cameraAngleSlider->setRange(-180, 180);
  // sliderMoved fires only while the user drags, so setting the slider's value from code does not
  // run this handler.
  connect(cameraAngleSlider, &QSlider::sliderMoved, this, [this](int value) {
    cameraAngle.text->setText(QString::number(value));
    parameterChanged();
  });
  cameraRefAngleText = new QLineEdit;
  cameraRefAngleText->setAccessibleName("Reference Angle");
  cameraRefAngleText->setMaximumWidth(64);
  cameraAngleCorrectionCheckBox = checkBox("Angle Correction");
  cameraResetCheckBox = checkBox("Reset Camera on Open");
  auto* resetButton = new QPushButton("Reset");
  connect(resetButton, &QPushButton::clicked, this, [this] { resetCameraControls(); });
  connect(cameraAngleCorrectionCheckBox, &QCheckBox::clicked, this, [this] { parameterChanged(); });
  cameraLayout->addRow(cameraModelMenu);
  cameraLayout->addRow("Focal length", fieldRow(cameraFocalLength, "mm"));
  cameraLayout->addRow("Angle", fieldRow(cameraAngle, "°"));
  cameraLayout->addRow(cameraAngleSlider);
  cameraLayout->addRow("Reference angle", row({cameraRefAngleText, new QLabel("°")}));
  cameraLayout->addRow("Horizontal offset", fieldRow(cameraHorzOffset, "arcmin"));
  cameraLayout->addRow("Vertical offset", fieldRow(cameraVertOffset, "arcmin"));
  cameraLayout->addRow(cameraAngleCorrectionCheckBox);
  cameraLayout->addRow(row({cameraResetCheckBox, resetButton}));
  drawerLayout->addWidget(cameraBox);

  auto* colourBox = new QGroupBox("Colors");
  auto* colourLayout = new QFormLayout(colourBox);
  blackColorWell = new ColorWell("Colorize Black Color");
  grayColorWell = new ColorWell("Colorize Gray Color");
  whiteColorWell = new ColorWell("Colorize White Color");
  grayText = new QLineEdit;
  grayText->setAccessibleName("Colorize Gray Value");
  grayText->setMaximumWidth(48);
  // Editing the gray level recolours the image once editing finishes.
  connect(grayText, &QLineEdit::editingFinished, this, [this] { colorizeAndDisplayImage(); });
  colorizePopup = new QComboBox;
  colorizePopup->setAccessibleName("Colorize Presets");
  int preset = 0;
  // Each item's data equals its row, so "Presets" at 0 is a heading and the real presets run from
  // 1 to 5.
  for (const char* title : {"Presets", "Gray", "Inverted", "Sepia", "Factory", "Magenta"})
    colorizePopup->addItem(title, preset++);
  connect(colorizePopup, &QComboBox::activated, this,
          [this](int index) { colorizePopupChanged(colorizePopup->itemData(index).toInt()); });
  auto* factoryButton = new QPushButton("Factory Settings");
  connect(factoryButton, &QPushButton::clicked, this, [this] { colorFactorySettings(); });
  gridColorWell = new ColorWell("Grid Color");
  labelICColorWell = new ColorWell("IC Label Color");
  labelMessierColorWell = new ColorWell("Messier Label Color");
  labelNGCColorWell = new ColorWell("NGC Label Color");
  labelStarColorWell = new ColorWell("Star Label Color");
  cameraFillColorWell = new ColorWell("Camera Fill Color");
  cameraStrokeColorWell = new ColorWell("Camera Stroke Color");
  // The three colorize wells recolour the image. The overlay wells below redraw the overlays, and
  // colorWellFor finds them by the accessible names set here.
  for (ColorWell* well : {blackColorWell, grayColorWell, whiteColorWell})
    well->onChanged = [this] { colorizeAndDisplayImage(); };
  for (ColorWell* well : {gridColorWell, labelICColorWell, labelMessierColorWell, labelNGCColorWell,
                          labelStarColorWell, cameraFillColorWell, cameraStrokeColorWell})
    well->onChanged = [this] { parameterChanged(); };
  // The grid defaults, "15" and "4", are read on demand through the overlay context's
  // minorGridText and majorGridText.
  minorGridText = new QLineEdit("15");
  minorGridText->setAccessibleName("Minor Grid");
  majorGridText = new QLineEdit("4");
  majorGridText->setAccessibleName("Major Grid");
  for (QLineEdit* grid : {minorGridText, majorGridText}) {
    grid->setMaximumWidth(48);
    connect(grid, &QLineEdit::editingFinished, this, [this] { parameterChanged(); });
  }
  starHipCheckBox = checkBox("Hipparcos");
  starMagCheckBox = checkBox("Magnitudes");
  opacityMagnitudeCheckBox = checkBox("Opacity Using Magnitude");
  for (QCheckBox* box : {starHipCheckBox, starMagCheckBox, opacityMagnitudeCheckBox})
    connect(box, &QCheckBox::clicked, this, [this] { parameterChanged(); });
  colourLayout->addRow(row({colorizePopup, factoryButton}));
  colourLayout->addRow("Black, gray, white", row({blackColorWell, grayColorWell, whiteColorWell}));
  colourLayout->addRow("Gray level", grayText);
  colourLayout->addRow("Grid", row({gridColorWell, minorGridText, majorGridText}));
  colourLayout->addRow("NGC, Messier, IC", row({labelNGCColorWell, labelMessierColorWell, labelICColorWell}));
  colourLayout->addRow("Stars", row({labelStarColorWell, starHipCheckBox, starMagCheckBox}));
  colourLayout->addRow(opacityMagnitudeCheckBox);
  colourLayout->addRow("Camera fill, stroke", row({cameraFillColorWell, cameraStrokeColorWell}));
  drawerLayout->addWidget(colourBox);

  // Shown on the preferences' "Miscellaneous" page.
  zoomOpenText = new QLineEdit;
  // Created here but placed on the preferences' Miscellaneous page. loadDecodedImage reads it for
  // the zoom applied when an image opens.
  zoomOpenText->setAccessibleName("Zoom Percent on Open");
  zoomOpenText->setMaximumWidth(64);
  fullOpenCheckBox = checkBox("Open Full Snapshot");
  drawerLayout->addStretch();

  auto* scroller = new QScrollArea;
  scroller->setWidget(drawerBody);
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Horizontal scrolling is turned off, so the drawer is made at least as wide as its contents
  // plus 24 px.
  scroller->setMinimumWidth(drawerBody->sizeHint().width() + 24);
  drawer = new QDockWidget("Drawer", this);
  // Sets the object name by which QMainWindow's state saving identifies the dock.
  drawer->setObjectName("Drawer");
  drawer->setAccessibleName("Drawer");
  // The drawer can only be closed, not moved or floated.
  drawer->setFeatures(QDockWidget::DockWidgetClosable);
  drawer->setWidget(scroller);
  addDockWidget(Qt::RightDockWidgetArea, drawer);
  connect(drawer, &QDockWidget::visibilityChanged, this, [this] { drawerVisibilityChanged(); });

  // Status line and read-outs.
  messageText = new QLabel;
  messageText->setAccessibleName("Status");
  // Also written by loadDecodedImage, which shows the image centre's coordinate there.
  mouseText = readOut("Pointer Position", 54);
  mouseText->setMinimumWidth(300);
  dimText = readOut("Image Size", 54);
  dimText->setMinimumWidth(380);
  // The message label stretches to fill the status bar, while the two read-outs stay at the right
  // as permanent widgets.
  statusBar()->addWidget(messageText, 1);
  statusBar()->addPermanentWidget(mouseText);
  statusBar()->addPermanentWidget(dimText);

  // The information panel.
  getInfoPanel = new Panel(this);
  // A separate panel parented to the window, holding an image above a text view that takes the
  // remaining height.
  getInfoPanel->setWindowTitle("Info");
  getInfoPanel->setAccessibleName("Info");
  auto* infoLayout = new QVBoxLayout(getInfoPanel);
  getInfoImage = new QLabel;
  getInfoImage->setAccessibleName("Info Image");
  getInfoImage->setAlignment(Qt::AlignCenter);
  getInfoImage->setMinimumSize(200, 200);
  getInfoText = new TextView;
  getInfoText->setAccessibleName("Info Text");
  getInfoText->setReadOnly(true);
  infoLayout->addWidget(getInfoImage);
  infoLayout->addWidget(getInfoText, 1);
  getInfoPanel->resize(340, 520);

  // The window's starting size, 1200 by 900 pixels.
  resize(1200, 900);
}

}  // namespace fw
