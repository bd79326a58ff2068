// The settings: defaults, the parameter dictionary and the controls in both directions, the user
// defaults under "NGCCatalog_params", and the camera and size handlers.
#include <QSignalBlocker>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {

// The text a float field shows: shortest form, "." whatever the locale.
QString floatText(double value) { return QString::number(value, 'g', 7); }

// The well is changed only when the key is present and decodes to a colour; otherwise it keeps its
// current colour.
void setColour(ColorWell* well, const ParamDict& params, const QString& key) {
  if (auto archived = params.parameterForKey(key))
    if (auto colour = Colour::fromArchived(*archived)) well->setColor(*colour);
}

void setStepper(Stepper* stepper, double value) {
  // Blocking the stepper's signals keeps a programmatic set from firing its change handler, which
  // would write the field again and re-enter the synch; the blocker releases them when it goes out
  // of scope.
  const QSignalBlocker quiet(stepper);
  stepper->setValue(value);
}

}  // namespace

// The factory colours are the wells' first colours; the other defaults are the table's.
ParamDict NGCCatalogWindow::defaultParams() const {
  // Every key here is a full baseline, and loadGUIFromUserDefaults overlays only the stored keys
  // on it.
  ParamDict d;
  d.setFloat(60.0f, "DSS Image Width arcmin");
  d.setFloat(60.0f, "DSS Image Height arcmin");
  // Read by synchInterfaceToParams as a survey popup tag, where it is raised to at least
  // kFirstSurveyTag.
  d.setInt(2, "DSS Survey ID");
  d.setFloat(0, "Camera Vert Offset");
  d.setFloat(0, "Camera Horz Offset");
  d.setFloat(0, "Camera Angle");
  d.setFloat(0, "Camera Reference Angle");
  // Stored as a string and selected only when it matches an entry of the camera model menu
  // exactly.
  d.insert("Camera ID", QStringLiteral("SBIG ST-2000XM TC237"));
  d.setFloat(2500.0f, "Camera Focal Length mm");
  // Flags named "BOOL", and the other on/off keys, hold the ints 1 and 0 that the checkboxes read
  // with intForKey.
  d.setInt(1, "Show Labels BOOL");
  d.setInt(1, "Show Grid BOOL");
  d.setInt(1, "Colorize BOOL");
  d.setFloat(50.0f, "Zoom Percent on Open");
  d.setInt(1, "Camera Reset on Open BOOL");
  d.setInt(1, "Camera Overlay BOOL");
  d.setInt(1, "Camera Angle Correction BOOL");
  d.setInt(0, "Opacity Using Magnitude");
  d.setInt(1, "Magnitudes");
  d.setInt(1, "Hipparcos");
  const Colour yellow{1, 1, 0, 1}, cyan{0, 1, 1, 1}, white{1, 1, 1, 1}, orange{1, 0.5, 0, 1},
      brown{0.6, 0.4, 0.2, 1}, black{0, 0, 0, 1};
  d.setParameter(yellow.archived(), "Star Label Color");
  d.setParameter(cyan.archived(), "NGC Label Color");
  d.setParameter(white.archived(), "Messier Label Color");
  d.setParameter(orange.archived(), "IC Label Color");
  // Colour components run red, green, blue, alpha, so the grid is drawn at half opacity.
  d.setParameter(Colour{0.5, 0.5, 0.5, 0.5}.archived(), "Grid Color");
  d.setParameter(Colour{0.7, 1, 1, 1}.archived(), "Colorize Black Color");
  d.setFloat(0.5f, "Colorize Gray Value");
  d.setParameter(brown.archived(), "Colorize Gray Color");
  d.setParameter(Colour{0.25, 0, 0.25, 1}.archived(), "Colorize White Color");
  d.setParameter(black.archived(), "Camera Stroke Color");
  // The camera fill is yellow at 25% opacity, drawn over the stroke colour set above.
  d.setParameter(Colour{1, 1, 0, 0.25}.archived(), "Camera Fill Color");
  return d;
}

void NGCCatalogWindow::loadGUIFromUserDefaults() {
  const ParamDict defaults = defaultParams();
  // Starting from the defaults means any key missing from storage keeps its factory value.
  params_ = defaults;
  const QVariantMap stored = defaults_.dictionaryForKey(kSettingsKey, defaults);
  // Only keys listed by userDefaultsKeys are taken from the stored dictionary; anything else
  // stored there is ignored.
  params_.addEntriesFromDictionary(stored, NGCCatalog::userDefaultsKeys());
  // This also saves straight back, because synchInterfaceToParams ends with
  // saveUserDefaultsFromGUI.
  synchInterfaceToParams();
}

void NGCCatalogWindow::saveUserDefaultsFromGUI() {
  // The controls are read first so the saved values match what is on screen.
  synchParamsToInterface();
  ParamDict settings;
  // Copies only the whitelisted keys into a fresh dictionary, stores it under kSettingsKey, and
  // synchronize writes it out.
  settings.addEntriesFromDictionary(params_, NGCCatalog::userDefaultsKeys());
  defaults_.setDictionary(settings, kSettingsKey);
  defaults_.synchronize();
}

// Ends by saving, which reads the controls back into params_. So a value a control cannot show,
// such as a Camera ID missing from the menu, is replaced by what the control currently holds.
void NGCCatalogWindow::synchInterfaceToParams() {
  const ParamDict& p = params_;
  cameraAngle.text->setText(floatText(p.floatForKey("Camera Angle")));
  cameraFocalLength.text->setText(floatText(p.floatForKey("Camera Focal Length mm")));
  cameraHorzOffset.text->setText(floatText(p.floatForKey("Camera Horz Offset")));
  cameraRefAngleText->setText(floatText(p.floatForKey("Camera Reference Angle")));
  cameraVertOffset.text->setText(floatText(p.floatForKey("Camera Vert Offset")));
  // A Camera ID of any other stored type is ignored, and the menu keeps its selection.
  if (p.value("Camera ID").typeId() == QMetaType::QString) {
    const int index = cameraModelMenu->findText(p.value("Camera ID").toString());
    if (index >= 0) cameraModelMenu->setCurrentIndex(index);
  }
  setColour(cameraFillColorWell, p, "Camera Fill Color");
  setColour(cameraStrokeColorWell, p, "Camera Stroke Color");
  setColour(blackColorWell, p, "Colorize Black Color");
  setColour(grayColorWell, p, "Colorize Gray Color");
  setColour(whiteColorWell, p, "Colorize White Color");
  grayText->setText(floatText(p.floatForKey("Colorize Gray Value")));
  setColour(gridColorWell, p, "Grid Color");
  setColour(labelICColorWell, p, "IC Label Color");
  setColour(labelMessierColorWell, p, "Messier Label Color");
  setColour(labelNGCColorWell, p, "NGC Label Color");
  setColour(labelStarColorWell, p, "Star Label Color");
  starHipCheckBox->setChecked(p.intForKey("Hipparcos"));
  starMagCheckBox->setChecked(p.intForKey("Magnitudes"));
  opacityMagnitudeCheckBox->setChecked(p.intForKey("Opacity Using Magnitude"));
  dssImageHeight.text->setText(floatText(p.floatForKey("DSS Image Height arcmin")));
  dssImageWidth.text->setText(floatText(p.floatForKey("DSS Image Width arcmin")));
  // Tags below kFirstSurveyTag are raised to it. If no popup item has the resulting tag, the first
  // survey is selected instead.
  if (!tavrelSelectItemWithTag(dssSurveyPopup, std::max(p.intForKey("DSS Survey ID"), kFirstSurveyTag)))
    tavrelSelectItemWithTag(dssSurveyPopup, kFirstSurveyTag);
  cameraAngleCorrectionCheckBox->setChecked(p.intForKey("Camera Angle Correction BOOL"));
  cameraOverlayCheckBox->setChecked(p.intForKey("Camera Overlay BOOL"));
  cameraResetCheckBox->setChecked(p.intForKey("Camera Reset on Open BOOL"));
  colorizeCheckBox->setChecked(p.intForKey("Colorize BOOL"));
  showGridCheckBox->setChecked(p.intForKey("Show Grid BOOL"));
  showLabelsCheckBox->setChecked(p.intForKey("Show Labels BOOL"));
  zoomOpenText->setText(floatText(p.floatForKey("Zoom Percent on Open")));
  synchSecondaryControls();
  saveUserDefaultsFromGUI();
}

// The reverse of synchInterfaceToParams: text fields are parsed with leadingDouble and narrowed to
// float, and checkboxes are stored as 0 or 1.
void NGCCatalogWindow::synchParamsToInterface() {
  ParamDict& p = params_;
  p.setFloat(float(leadingDouble(cameraAngle.text->text())), "Camera Angle");
  p.setFloat(float(leadingDouble(cameraFocalLength.text->text())), "Camera Focal Length mm");
  p.setFloat(float(leadingDouble(cameraHorzOffset.text->text())), "Camera Horz Offset");
  p.insert("Camera ID", cameraModelMenu->currentText());
  p.setFloat(float(leadingDouble(cameraRefAngleText->text())), "Camera Reference Angle");
  p.setFloat(float(leadingDouble(cameraVertOffset.text->text())), "Camera Vert Offset");
  p.setParameter(cameraFillColorWell->color().archived(), "Camera Fill Color");
  p.setParameter(cameraStrokeColorWell->color().archived(), "Camera Stroke Color");
  p.setParameter(whiteColorWell->color().archived(), "Colorize White Color");
  p.setParameter(grayColorWell->color().archived(), "Colorize Gray Color");
  p.setFloat(float(leadingDouble(grayText->text())), "Colorize Gray Value");
  p.setParameter(blackColorWell->color().archived(), "Colorize Black Color");
  p.setParameter(gridColorWell->color().archived(), "Grid Color");
  p.setParameter(labelICColorWell->color().archived(), "IC Label Color");
  p.setParameter(labelMessierColorWell->color().archived(), "Messier Label Color");
  p.setParameter(labelNGCColorWell->color().archived(), "NGC Label Color");
  p.setParameter(labelStarColorWell->color().archived(), "Star Label Color");
  p.setInt(starHipCheckBox->isChecked(), "Hipparcos");
  p.setInt(starMagCheckBox->isChecked(), "Magnitudes");
  p.setInt(opacityMagnitudeCheckBox->isChecked(), "Opacity Using Magnitude");
  p.setInt(cameraAngleCorrectionCheckBox->isChecked(), "Camera Angle Correction BOOL");
  p.setInt(cameraOverlayCheckBox->isChecked(), "Camera Overlay BOOL");
  p.setInt(cameraResetCheckBox->isChecked(), "Camera Reset on Open BOOL");
  p.setFloat(float(leadingDouble(zoomOpenText->text())), "Zoom Percent on Open");
  p.setInt(colorizeCheckBox->isChecked(), "Colorize BOOL");
  p.setInt(showGridCheckBox->isChecked(), "Show Grid BOOL");
  p.setInt(showLabelsCheckBox->isChecked(), "Show Labels BOOL");
}

// Drives the steppers, the angle slider and the survey description from the text fields, which
// stay the source of truth.
void NGCCatalogWindow::synchSecondaryControls() {
  const double angle = leadingDouble(cameraAngle.text->text());
  setStepper(cameraAngle.stepper, angle);
  {
    const QSignalBlocker quiet(cameraAngleSlider);
    // The slider holds whole degrees, so an angle of 12.6 sets it to 13. The blocker keeps that
    // set from re-entering a change handler.
    cameraAngleSlider->setValue(int(std::lround(angle)));
  }
  for (SteppedField* f : {&cameraFocalLength, &raHours, &raMinutes, &raSeconds, &decDegrees, &decMinutes,
                          &decSeconds, &cameraHorzOffset, &cameraVertOffset, &dssImageHeight, &dssImageWidth})
    setStepper(f->stepper, leadingDouble(f->text->text()));
  // The description is looked up by the survey's popup title followed by " description"; a missing
  // entry gives an empty string.
  dssSurveyText->setText(NGCCatalog::celestialAbbreviationTable().value(dssSurveyPopup->currentText() + " description"));
}

// The overlays read the settings from params when they draw.
void NGCCatalogWindow::parameterChanged() {
  // The steppers are updated before params_ is refreshed from the controls, and the view repaints
  // last so it draws the new settings.
  synchSecondaryControls();
  synchParamsToInterface();
  imageView_->viewport()->update();
}

void NGCCatalogWindow::resetCameraControls() {
  // Only the text fields are zeroed here; parameterChanged then carries the zeros to the steppers
  // and into params_.
  cameraAngle.text->setText("0");
  cameraHorzOffset.text->setText("0");
  cameraVertOffset.text->setText("0");
  parameterChanged();
}

// A stepper's click: its value (whole increments) into the field; Option sets the next click's step.
void NGCCatalogWindow::cameraValueChanged(SteppedField& field, QObject* sender, float optionStep, float step) {
  // A typed edit comes from the text field, not the stepper, so it skips the copy and only updates
  // parameters.
  if (sender == field.stepper) {
    field.text->setText(floatText(field.stepper->floatValue()));
    // The step is chosen at this click and used by the next one: optionStep when Option is held,
    // step otherwise.
    field.stepper->setSingleStep(optionKey() ? optionStep : step);
  }
  parameterChanged();
}

void NGCCatalogWindow::sizeChanged(SteppedField& field, QObject* sender) {
  // A stepper click takes the stepper's value, and a typed edit re-parses the field; either way
  // the value is clamped by clampSurveySize and written back.
  const double value = sender == field.stepper ? field.stepper->floatValue() : leadingDouble(field.text->text());
  field.text->setText(floatText(clampSurveySize(value)));
  // The next stepper click moves by 0.1 with Option held, or by 0.01 otherwise.
  if (sender == field.stepper) field.stepper->setSingleStep(optionKey() ? 0.1 : 0.01);
  parameterChanged();
}

}  // namespace fw
