#pragma once
// "Coordinates" (a field centre typed or taken from a known object), "Coordinates, Tracking and
// Stacking" (adds the object's motion and the stacking mode) and "Object Browser" (every object
// of the orbit list, paged in as the grid scrolls, with substring filters). All three are modal
// and created for one use; the last accepted values carry over within a run (globals.h).
#include <QAbstractTableModel>
#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "quillmere/core/orbit_elements.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QTableView;

namespace qm {

class TCCD;

// The browser's rows: unfiltered, the orbit list in pages of 1000 fetched as the view scrolls;
// filtered, every match at once.
class OrbitListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit OrbitListModel(const OrbitList* orbits, QObject* parent = nullptr);
  // Filters as LookupKeys; both empty lists the orbits page by page again.
  void SetFilters(const std::string& name, const std::string& packed);
  bool Filtered() const { return filtered_; }
  const TOrbElem* Orbit(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  const OrbitList* orbits_;
  bool filtered_ = false;
  std::vector<size_t> matches_;  // filtered rows
  size_t shown_ = 0;             // unfiltered rows
};

class ObjBrowser : public QDialog {
  Q_OBJECT
 public:
  explicit ObjBrowser(QWidget* parent = nullptr);
  std::string ResultName, ResultPacked;
  QTableView* ObjectGrid() const { return grid_; }
  QLineEdit* NameEdit() const { return name_edit_; }
  QLineEdit* DesignEdit() const { return design_edit_; }
  void Requery();
  void accept() override;
  void reject() override;

 private:
  OrbitListModel* model_;
  QTableView* grid_;
  QLineEdit *name_edit_, *design_edit_;
  bool filter_edited_ = false;
};

class RaDeForm : public QDialog {
  Q_OBJECT
 public:
  explicit RaDeForm(QWidget* parent = nullptr);
  // Preset from an image: its time, the world-coordinate centre, else its header centre, else
  // the last position.
  void SetDefaults(const TCCD& image);
  // Preset to a position (the header centre the reduction starts from).
  void SetPosition(double ra_h, double dec_deg);
  virtual void SetRaDe();
  virtual void SetObject(const TOrbElem& orbit, double jd_ut);
  void accept() override;

  double RA = 0, Dec = 0, ObsTime = 0;
  bool ObjChanged = false, ObjValid = true;

  QLineEdit* Field(int i) const { return fields_[size_t(i)]; }
  QRadioButton* SouthRadio() const { return south_; }
  QLineEdit* ObjEdit() const { return obj_edit_; }

 protected:
  // Creates the controls; `help` the help context of the dialog.
  void Build(const char* caption);
  bool AcceptPosition();
  bool ResolveObject();
  void CheckError(QLineEdit* field);
  QWidget* extra_area_ = nullptr;  // below the object group, for the track form
  std::array<QLineEdit*, 6> fields_{};
  QRadioButton *north_ = nullptr, *south_ = nullptr;
  QLineEdit* obj_edit_ = nullptr;
  QPushButton* browse_ = nullptr;
};

class TrackForm : public RaDeForm {
  Q_OBJECT
 public:
  explicit TrackForm(QWidget* parent = nullptr);
  void SetMotionOnlyMode();
  void SetTime(double jd);
  void SetRaDe() override;
  void SetMotion();
  void SetObject(const TOrbElem& orbit, double jd_ut) override;
  void accept() override;

  double Motion = 0, PA = 0;
  uint8_t StackMode = 1;
  bool MotionOnly = false;

  QLineEdit* MotionEdit() const { return motion_edit_; }
  QLineEdit* PAEdit() const { return pa_edit_; }
  QCheckBox* CheckBoxAll() const { return all_; }
  QRadioButton* ModeRadio(int mode) const { return modes_[size_t(mode - 1)]; }
  QGroupBox* MotionGroup() const { return motion_group_; }
  QPushButton* MotionBrowse() const { return motion_browse_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* motion_group_;
  QLineEdit *motion_edit_, *pa_edit_;
  QPushButton* motion_browse_;
  std::array<QRadioButton*, 3> modes_{};  // add, average, median
  QCheckBox* all_;
};

}  // namespace qm
