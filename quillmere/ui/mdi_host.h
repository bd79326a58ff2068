#pragma once
// The main window's client area: the MDI children, and panels pinned to its corners (the
// results window at the bottom right, the magnifier at the top right) that stay above the
// children and are placed again whenever the area changes size.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <functional>
#include <vector>

namespace qm {

class MdiHost : public QMdiArea {
  Q_OBJECT
 public:
  explicit MdiHost(QWidget* parent = nullptr);

  // Wraps `content` in a new MDI child, shown in normal state.
  QMdiSubWindow* AddChild(QWidget* content);
  // `panel` becomes a child of the area, kept above the MDI children; `place` puts it in place
  // (called now and on every resize).
  void Pin(QWidget* panel, std::function<void()> place);
  // Lines the minimised children up along the bottom, left to right, rows going up; the others
  // stay where they are.
  void ArrangeIcons();
  // The content widgets of the MDI children, in creation order, of type T.
  template <typename T>
  std::vector<T*> Children() const {
    std::vector<T*> out;
    for (QMdiSubWindow* sub : subWindowList(QMdiArea::CreationOrder))
      if (T* content = qobject_cast<T*>(sub->widget())) out.push_back(content);
    return out;
  }
  // The content of the active child, when it is a T.
  template <typename T>
  T* Active() const {
    QMdiSubWindow* sub = activeSubWindow();
    return sub ? qobject_cast<T*>(sub->widget()) : nullptr;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RaisePanels();
  struct Pinned {
    QWidget* panel;
    std::function<void()> place;
  };
  std::vector<Pinned> pinned_;
};

}  // namespace qm
