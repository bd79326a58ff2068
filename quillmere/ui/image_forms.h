#pragma once
// The small dialogs around loading and stacking: "Select Images" (the files to stack, with a
// magnified preview), "Image Parameters" (date and mid-exposure time of an image), "Select Part
// Image" (which part of a large image to load) and the summary selection form (no behaviour of
// its own; its caller fills and reads it).
#include <QDialog>
#include <QPixmap>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QScrollBar;

namespace qm {

class AddImageForm : public QDialog {
  Q_OBJECT
 public:
  // `choose` asks for files to add (the main window's open dialog).
  explicit AddImageForm(std::function<std::vector<std::string>()> choose, QWidget* parent = nullptr);
  // Adds files from the last to the first, duplicates ignored, keeping both lists sorted.
  void AddFiles(const std::vector<std::string>& files);
  void RemoveSelected();
  void Preview();
  void Magnify(bool up);
  void accept() override;

  const std::vector<std::string>& Paths() const { return paths_; }
  QListWidget* List() const { return list_; }
  int Magnification() const { return magnification_; }
  QLabel* PreviewPicture() const { return preview_; }

 private:
  void DrawPreview();

  std::function<std::vector<std::string>()> choose_;
  std::vector<std::string> paths_;
  QListWidget* list_;
  QCheckBox* auto_;
  QGroupBox* preview_group_;
  QLabel* preview_;
  QScrollBar *horizontal_, *vertical_;
  QImage picture_;  // the previewed image's display picture
  int magnification_ = 1;
};

class ImageParamForm : public QDialog {
  Q_OBJECT
 public:
  explicit ImageParamForm(QWidget* parent = nullptr);
  void SetTime(double jd);
  void accept() override;
  double Time = 0;  // [Julian date, UT]
  QLineEdit* Field(int i) const { return fields_[size_t(i)]; }

 private:
  std::array<QLineEdit*, 6> fields_{};
};

class PartImageForm : public QDialog {
  Q_OBJECT
 public:
  explicit PartImageForm(QWidget* parent = nullptr);
  void accept() override;
  void reject() override;
  int Part = 0;  // 0 the complete image, 1..9 the parts
  QRadioButton* Radio(int code) const { return radios_[size_t(code)]; }

 private:
  std::array<QRadioButton*, 10> radios_{};
};

class SelectSummaryForm : public QDialog {
  Q_OBJECT
 public:
  explicit SelectSummaryForm(QWidget* parent = nullptr);
};

}  // namespace qm
