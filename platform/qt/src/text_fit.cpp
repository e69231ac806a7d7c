/*
 * Widens each direct child control of a dialog to the size its text needs, then pushes the
 * controls after it along so the template's gaps stay, and finally fixes the dialog's size.
 * FitToText measures each control through TextNeed, runs MoveAlong once for rows and once for
 * columns on the shared Placed list, and grows the dialog by the smallest right and bottom margin
 * the template had.
 */
#include "platform/text_fit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Width is the single-line text plus a frame on each side plus the button margin; height adds only
// the two frames.
QSize ButtonTextNeed(const QAbstractButton& button) {
  const QSize text =
      QFontMetrics(button.font()).size(Qt::TextShowMnemonic | Qt::TextSingleLine, button.text());
  const QStyle* style = button.style();
  int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
  const auto* push = qobject_cast<const QPushButton*>(&button);
  if (push != nullptr && (push->isDefault() || push->autoDefault())) {
    frame += style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, &button);
  }
  const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
  return {text.width() + 2 * frame + margin, text.height() + 2 * frame};
}

// `was` stays the template geometry for every comparison, while `now` gathers the growth and both
// shifts.
struct Placed {
  QWidget* control;
  QRect was;  // the template's geometry
  QRect now;
};

// Moves each control along by as much as the controls before it (left of it, or above it) in its
// row (column) grew and moved, so the template's gaps stay.
template <typename Before, typename Grown>
void MoveAlong(std::vector<Placed>& placed, Before before, Grown grown, bool horizontal) {
  // Sorting by template position means every control before p is shifted before p is looked at, so
  // grown(q) already holds q's own shift and shifts add up. For example, A at x 0 grows by 20; B
  // at x 60 moves by 20 and grows by 10, giving 30; C after both moves by 30.
  std::vector<Placed*> order;
  order.reserve(placed.size());
  for (Placed& p : placed) {
    order.push_back(&p);
  }
  std::sort(order.begin(), order.end(), [&](const Placed* a, const Placed* b) {
    return horizontal ? a->was.x() < b->was.x() : a->was.y() < b->was.y();
  });
  for (Placed* p : order) {
    int shift = 0;
    for (const Placed* q : order) {
      if (q != p && before(*q, *p)) {
        shift = std::max(shift, grown(*q));
      }
    }
    p->now.translate(horizontal ? shift : 0, horizontal ? 0 : shift);
  }
}

int RightOf(const QRect& r) {
  return r.x() + r.width();
}
int BottomOf(const QRect& r) {
  return r.y() + r.height();
}

}  // namespace

QSize TextNeed(const QWidget& control) {
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    // An empty or word-wrapped label gives the invalid QSize(), so expandedTo leaves the template
    // size untouched.
    return label->text().isEmpty() || label->wordWrap() ? QSize() : label->sizeHint();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    return button->text().isEmpty() ? QSize() : ButtonTextNeed(*button);
  }
  return {};
}

void FitToText(QWidget& dialog, QSize templateSize) {
  std::vector<Placed> placed;
  int rightMargin = templateSize.width();
  int bottomMargin = templateSize.height();
  for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) {
      continue;
    }
    const QRect was = control->geometry();
    // The smallest gap any control left to the dialog's right and bottom edges; with no controls
    // it stays the whole template size.
    rightMargin = std::min(rightMargin, templateSize.width() - RightOf(was));
    bottomMargin = std::min(bottomMargin, templateSize.height() - BottomOf(was));
    QRect now = was;
    now.setSize(was.size().expandedTo(TextNeed(*control)));
    placed.push_back({control, was, now});
  }
  const auto sameRow = [](const Placed& a, const Placed& b) {
    // QRect::bottom() is top + height - 1, so rows count as shared only when their pixel ranges
    // overlap.
    return a.was.top() <= b.was.bottom() && b.was.top() <= a.was.bottom();
  };
  const auto sameColumn = [](const Placed& a, const Placed& b) {
    return a.was.left() <= b.was.right() && b.was.left() <= a.was.right();
  };
  MoveAlong(
      placed,
      [&](const Placed& q, const Placed& p) {
        return sameRow(q, p) && RightOf(q.was) <= p.was.x();
      },
      [](const Placed& q) { return RightOf(q.now) - RightOf(q.was); }, true);
  MoveAlong(
      placed,
      [&](const Placed& q, const Placed& p) {
        return sameColumn(q, p) && BottomOf(q.was) <= p.was.y();
      },
      [](const Placed& q) { return BottomOf(q.now) - BottomOf(q.was); }, false);

  QSize size = templateSize;
  for (const Placed& p : placed) {
    p.control->setGeometry(p.now);
    // Negative margins, where a control stood outside the template, count as 0, and the dialog
    // never shrinks below the template.
    size = size.expandedTo(QSize(RightOf(p.now) + std::max(rightMargin, 0),
                                 BottomOf(p.now) + std::max(bottomMargin, 0)));
  }
  dialog.setFixedSize(size);
}

}  // namespace platform
