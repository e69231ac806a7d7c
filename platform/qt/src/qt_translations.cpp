#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {
namespace {

// The translator is a child of the application under this name, so that every copy of this code
// in the process (the agent's, a loaded module's) finds the one already installed.
constexpr const char* kTranslatorName = "qtbase_zh_TW";

QTranslator* InstalledTranslator() {
  const QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    return nullptr;
  }
  return application->findChild<QTranslator*>(QLatin1String(kTranslatorName),
                                              Qt::FindDirectChildrenOnly);
}

}  // namespace

bool QtTranslationsInstalled() {
  return InstalledTranslator() != nullptr;
}

QtTranslations::QtTranslations() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || InstalledTranslator() != nullptr) {
    return;
  }
  auto* translator = new QTranslator(application);
  if (!translator->load(QLatin1String(kTranslatorName),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return;
  }
  translator->setObjectName(QLatin1String(kTranslatorName));
  installed_ = translator;
}

QtTranslations::~QtTranslations() {
  // The application may have gone first and taken its child with it.
  if (QTranslator* translator = installed_.data()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
}

}  // namespace platform
