// Qt's own texts (standard buttons, edit menus) in the interface's language, Traditional Chinese
// (Taiwan).
#pragma once

#include <QPointer>

class QTranslator;

namespace platform {

// Installs Qt's translations on the running application for the lifetime of this object, unless
// they are installed already: the agent installs them once at start, and the login module, which
// may run inside the agent or inside a host with an application of its own, adds them only for
// the time its dialog is up and leaves nothing behind. Needs a running application.
class QtTranslations {
 public:
  QtTranslations();
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Whether this object installed them (false when they were there already or are not found).
  bool Installed() const { return !installed_.isNull(); }

 private:
  QPointer<QTranslator> installed_;
};

// Whether the running application has Qt's translations installed by a QtTranslations.
bool QtTranslationsInstalled();

}  // namespace platform
