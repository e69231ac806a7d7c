/*
 * Runs the agent's hidden main frame. Construction finds the temp folder, removes leftover copies,
 * starts the TLS library and imports Firefox trust. OnCreate loads the built-in certificate and
 * key, creates the log viewer and tray icon, opens the endpoint and starts both sweep timers.
 * Socket events, timers and menu commands are then routed to endpoint, module and dialog code.
 * Exit and Restart only end the event loop after a confirmation; the application then destroys the
 * frame.
 */
#include "agent/shell/main_frame.h"

#include <QCoreApplication>
#include <algorithm>

#include "agent/bridge/dispatch.h"
#include "agent/bridge/idle_modules.h"
#include "agent/bridge/module_records.h"
#include "agent/bridge/pin_mask.h"
#include "agent/endpoint/connection.h"
#include "agent/endpoint/listener.h"
#include "agent/endpoint/tls_context.h"
#include "agent/log/log_writer.h"
#include "agent/log/show_log_dialog.h"
#include "agent/resources/builtin_resources.h"
#include "agent/shell/capi_ostrabel_app.h"
#include "agent/shell/commands.h"
#include "agent/shell/leftover_copies.h"
#include "agent/trust/firefox_trust.h"
#include "agent/ui/options_dialog.h"
#include "agent/ui/resource_loading.h"
#include "agent/ui/setting_number.h"
#include "platform/message_box.h"
#include "platform/program_path.h"
#include "platform/temp_folder.h"
#include "platform/text_conversion.h"

namespace {

// A copy of a built-in resource followed by two zero bytes; empty when it is missing.
int32_t CopyResource(int id, std::vector<uint8_t>& buffer) {
  // Both the returned size and the digest count only the resource's bytes, not the two zero bytes
  // after them; a missing resource leaves a buffer of two zeros and a size of 0.
  const auto resource = FindBinaryResource("LOCALHOST", id);
  buffer.assign(resource.begin(), resource.end());
  buffer.resize(resource.size() + 2, 0);
  return static_cast<int32_t>(resource.size());
}

bool Confirm(const char16_t* text, const char16_t* caption) {
  return platform::MessageBox(text, caption, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
         platform::IDYES;
}

}  // namespace

CMainFrame::CMainFrame(CCapiOstrabelApp& app) : app_(app) {
  TempDirectory = platform::UserTempFolder();
  // TempDirectory must be set first, since the leftover copies are looked for in it.
  DeleteLeftoverCopies(TempDirectory);
  InitializeTlsLibrary();
  ImportFirefoxTrust();
}

CMainFrame::~CMainFrame() {
  // OnDestroy is guarded by destroyed_, so after DestroyFrame has already called it this does
  // nothing.
  OnDestroy();
  ServerCertificate.clear();
  ServerPrivateKey.clear();
  // Loaded modules stay loaded until the process ends; their copies go at the next start.
  PluginTable.clear();
  // The store's pointer is cleared before the dialog is destroyed, so any logging during the
  // cleanup below returns early instead of reaching a destroyed dialog.
  LogViewer = nullptr;
  logViewer_.reset();
  ReleaseServerContext(*this);
  ReleaseTlsLibrary();
}

bool CMainFrame::OnCreate() {
  AgentDirectory = platform::ProgramFolder();
  ServerCertificateSize = CopyResource(314, ServerCertificate);
  Sha256Digest(VerificationList.VerificationSalt, ServerCertificate.data(),
               static_cast<size_t>(ServerCertificateSize));
  ServerPrivateKeySize = CopyResource(315, ServerPrivateKey);

  // The viewer must exist before the first log line: log calls made while LogViewer is null are
  // dropped, and the tray message below would be lost.
  logViewer_ = std::make_unique<CShowLogDialog>(nullptr);
  LogViewer = logViewer_.get();

  // A desktop without a tray still gets its endpoint; the icon appears when a tray does.
  if (!trayIcon_.CreateTrayIcon(u"QORV卡片元件", LoadIconResource(IDI_AGENT))) {
    LogMessage(*this, "No system tray: the icon is shown once a tray appears");
  }

  // Either failure fails the whole start and leaves the timers unset; Run then reads the reason
  // back from LogLines.
  if (!CreateServerContext(*this) || !OpenListener(*this)) {
    return false;
  }
  timers_.SetTimer(IDT_IDLE_SWEEP, kIdleSweepPeriodMs);
  timers_.SetTimer(IDT_CONNECTION_SWEEP, kConnectionSweepPeriodMs);
  return true;
}

void CMainFrame::OnDestroy() {
  if (destroyed_) {
    return;
  }
  destroyed_ = true;
  timers_.KillTimer(IDT_IDLE_SWEEP);
  timers_.KillTimer(IDT_CONNECTION_SWEEP);
  CloseEndpoint(*this);
}

void CMainFrame::OnSocketEvent(int socket, int event) {
  HandleSocketEvent(*this, socket, event);
}

void CMainFrame::OnTimer(int id) {
  if (id == IDT_IDLE_SWEEP) {
    ExpireIdleModules(*this);
  } else if (id == IDT_CONNECTION_SWEEP) {
    SweepConnections(*this);
  }
}

void CMainFrame::OnCommand(int id) {
  switch (id) {
    case ID_APP_RESTART:
      OnRestartCommand();
      break;
    case ID_APP_EXIT:
      OnExitCommand();
      break;
    case ID_SHOW_LOG:
      OnShowLogCommand();
      break;
    case ID_OPTIONS:
      OnOptionsCommand();
      break;
    default:
      // Anything the frame does not handle, such as ID_APP_ABOUT, goes to the application, which
      // returns false for ids it does not know.
      app_.OnCmdMsg(id);
      break;
  }
}

void CMainFrame::OnRestartCommand() {
  if (Confirm(u"注意 !\n執行中網頁(或程式), 將無法繼續作業, 需要重新進入網頁, 才能繼續, "
              u"確定要重新啟動嗎?",
              u"重新啟動")) {
    // Only the flag is set here; ExitInstance starts the new process after it has released the
    // instance lock.
    app_.RestartOnExit = true;
    CloseFrame();
  }
}

void CMainFrame::OnExitCommand() {
  if (Confirm(u"注意 !\n執行中網頁(或程式), 將無法作業, 確定要結束嗎?", u"結束")) {
    CloseFrame();
  }
}

void CMainFrame::OnShowLogCommand() {
  // Null until OnCreate has run.
  if (logViewer_) {
    logViewer_->ShowLog();
  }
}

// Negative numbers have no meaning for either setting: lines count as none kept beyond the newest,
// minutes as "never expire".
void CMainFrame::OnOptionsCommand() {
  COptionsDialog dialog;
  dialog.logLinesText = platform::AnsiToWide(std::to_string(LogLineLimit));
  dialog.waitMinutesText = platform::AnsiToWide(std::to_string(ServiceWaitMinutes));
  if (dialog.DoModal() != QDialog::Accepted) {
    return;
  }
  LogLineLimit = std::max(0, ReadSettingNumber(dialog.logLinesText));
  // This line is the first one stored under the new limit: BeginEntry drops the surplus oldest
  // entries as it makes room for it.
  LogNumber(*this, "設定作業記錄行數", LogLineLimit);
  ServiceWaitMinutes = std::max(0, ReadSettingNumber(dialog.waitMinutesText));
  // With 0, ApplyIdleLimit is not called and nothing is logged.
  if (ServiceWaitMinutes > 0) {
    LogNumber(*this, "設定服務等候時間(分鐘)", ServiceWaitMinutes);
    ApplyIdleLimit(*this, ServiceWaitMinutes);
  }
}

void CMainFrame::HandRequestOn(SSL* connection, ValueBuffer& requestLine) {
  DispatchRequest(connection, requestLine, *this);
}

std::string CMainFrame::TextForLog(std::string_view request) {
  // The text of a request goes to the log only after its PINs are masked.
  return MaskPinsInRequestText(request);
}

void CMainFrame::CloseFrame() {
  // Every loop exits, nested ones included; the endpoint is closed only once the handlers that
  // may still use its connections have returned.
  QCoreApplication::exit(0);
}
