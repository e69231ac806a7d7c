// Dialogs built to their templates, widened where the font in use needs more room than the
// template gave, so that no text is cut.
#pragma once

#include <QSize>

class QWidget;

namespace platform {

// The size a label's or a button's text needs at its font, with the style's frames and margins;
// an empty size for any other control.
QSize TextNeed(const QWidget& control);

// Grows each label and button of `dialog` that is smaller than its text needs (keeping its top
// left corner), moves the controls to its right and below it along by as much, keeping their
// gaps, and fixes the dialog's size: `templateSize`, or larger by as much as a control now
// reaches past the template's narrowest margin. Controls whose text fits keep their geometry.
void FitToText(QWidget& dialog, QSize templateSize);

}  // namespace platform
