#include "agent/shell/capi_ostrabel_app.h"

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agent/resources/resource_ids.h"
#include "agent/shell/main_frame.h"
#include "agent/shell/start_failure.h"
#include "agent/ui/about_dialog.h"
#include "platform/command_target.h"
#include "platform/process_start.h"
#include "platform/program_path.h"
#include "platform/qt_translations.h"
#include "platform/temp_folder.h"
#include "platform/termination_signals.h"

CCapiOstrabelApp::CCapiOstrabelApp() : StartProcess(platform::StartCommandLine) {}

CCapiOstrabelApp::~CCapiOstrabelApp() = default;

bool CCapiOstrabelApp::TakeInstanceLock() {
  // Named after the program file: a copy under another name is another program.
  return InstanceMutex.Acquire(platform::ProgramFileName(), LockFolder) ==
         platform::InstanceLock::Result::kAcquired;
}

bool CCapiOstrabelApp::InitInstance() {
  frame_ = std::make_unique<CMainFrame>(*this);
  platform::SetMainCommandTarget(frame_.get());
  return frame_->OnCreate();
}

void CCapiOstrabelApp::DestroyFrame() {
  if (frame_) {
    platform::SetMainCommandTarget(nullptr);
    frame_->OnDestroy();
    frame_.reset();
  }
}

bool CCapiOstrabelApp::OnCmdMsg(int id) {
  if (id != ID_APP_ABOUT) {
    return false;
  }
  OnAboutCommand();
  return true;
}

void CCapiOstrabelApp::OnAboutCommand() {
  CAboutDlg about;
  about.exec();
}

int CCapiOstrabelApp::ExitInstance() {
  // The lock goes first, so the new instance is never refused by this one.
  InstanceMutex.Release();
  if (RestartOnExit) {
    StartProcess(platform::QuoteSpaces(platform::ProgramPath()));
  }
  return 0;
}

int CCapiOstrabelApp::Run(int argc, char** argv) {
  switch (InstanceMutex.Acquire(platform::ProgramFileName(), LockFolder)) {
    case platform::InstanceLock::Result::kAlreadyHeld:
      return 0;  // silently: the running instance goes on serving
    case platform::InstanceLock::Result::kFailed: {
      const int error = errno;
      const std::string folder = LockFolder.empty() ? platform::UserRuntimeFolder() : LockFolder;
      ReportStartFailure("its single-instance lock cannot be made in " +
                         (folder.empty() ? std::string("any runtime folder") : folder) + " (" +
                         std::strerror(error) + ")");
      return 1;
    }
    case platform::InstanceLock::Result::kAcquired:
      break;
  }
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // closing a dialog never ends the agent
  QGuiApplication::setDesktopFileName(kAppId);
  const platform::QtTranslations qtTexts;
  // Ended from outside (the session's end, `kill`) as by the menu's Exit, without its question.
  // A request met by a loop of the start-up itself must still keep the main loop from running.
  bool endRequested = false;
  const platform::TerminationSignals endRequests([&endRequested] {
    endRequested = true;
    QCoreApplication::exit(0);
  });
  const bool started = InitInstance();
  if (!started) {
    ReportStartFailure(frame_ ? DescribeStartFailure(frame_->LogLines) : "the start-up failed");
  } else if (!endRequested) {
    QApplication::exec();
  }
  DestroyFrame();
  const int result = ExitInstance();
  return started ? result : 1;
}

void CCapiOstrabelApp::ReportStartFailure(const std::string& reason) {
  std::fprintf(stderr, "DorvikaOstrabel: not started: %s\n", reason.c_str());
}
