#include "agent/log/show_log_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>

#include "platform/dialog_units.h"
#include "platform/text_conversion.h"
#include "platform/text_fit.h"

namespace {

using platform::DialogUnits;

QPushButton* MakeButton(QWidget* parent, const char* id, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(id));
  button->setGeometry(geometry);
  return button;
}

QPlainTextEdit* MakeLogBox(QWidget* parent, QRect geometry) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QStringLiteral("1000"));
  box->setGeometry(geometry);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  box->setFocusPolicy(Qt::ClickFocus);  // no tab stop
  box->setTabChangesFocus(true);
  return box;
}

// No entry widens to more UTF-16 units than it has bytes, so the byte count reserves enough.
QString JoinEntries(const std::deque<std::string>& entries) {
  qsizetype length = 0;
  for (const std::string& entry : entries) {
    length += static_cast<qsizetype>(entry.size());
  }
  QString text;
  text.reserve(length);
  std::u16string wide;
  for (const std::string& entry : entries) {
    platform::AnsiToWideInto(entry, wide);
    text.append(QStringView(wide.data(), static_cast<qsizetype>(wide.size())));
  }
  return text;
}

}  // namespace

CShowLogDialog::CShowLogDialog(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("作業記錄檢視"));
  setFont(platform::DialogFont(8));
  CreateControls();
  rebuild_timer_.setSingleShot(true);
  connect(&rebuild_timer_, &QTimer::timeout, this, [this] { OnQueuedRebuild(); });
  const DialogUnits units(font());
  platform::FitToText(*this, QSize(units.X(316), units.Y(182)));
  if (const QScreen* target = screen()) {
    move(target->availableGeometry().center() - rect().center());
  }
}

void CShowLogDialog::CreateControls() {
  const DialogUnits units(font());
  close_button_ = MakeButton(this, "1", QStringLiteral("關閉"), units.Rect(259, 161, 50, 14));
  close_button_->setDefault(true);
  log_box_ = MakeLogBox(this, units.Rect(7, 7, 302, 152));
  clear_button_ =
      MakeButton(this, "1001", QStringLiteral("清除記錄"), units.Rect(206, 161, 50, 14));
  copy_button_ = MakeButton(this, "1002", QStringLiteral("複製"), units.Rect(152, 161, 50, 14));
  setTabOrder(close_button_, clear_button_);
  setTabOrder(clear_button_, copy_button_);
  connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);
  connect(clear_button_, &QPushButton::clicked, this, [this] { OnClear(); });
  connect(copy_button_, &QPushButton::clicked, this, [this] { OnCopy(); });
}

void CShowLogDialog::ShowLog() {
  show();
  raise();
  activateWindow();
}

// Every log line asks and enables: the button's state is mirrored in clear_enabled_, so that
// neither costs a walk through the widget's attributes. Only this dialog changes that state, so
// a disabled parent window does not read as a pending clear.
bool CShowLogDialog::IsClearEnabled() const {
  return clear_enabled_;
}

void CShowLogDialog::EnableClear() {
  if (!clear_enabled_) {
    clear_enabled_ = true;
    clear_button_->setEnabled(true);
  }
}

// Lines arrive on every request; a hidden viewer rebuilds when shown, a visible one on the next
// event-loop turn, however many lines came in it, and never sooner than kRebuildIntervalMs after
// its last rebuild.
void CShowLogDialog::EntriesChanged(const std::deque<std::string>& entries) {
  entries_ = &entries;
  text_stale_ = true;
  if (!isVisible() || rebuild_queued_) {
    return;
  }
  rebuild_queued_ = true;
  const qint64 since = since_rebuild_.isValid() ? since_rebuild_.elapsed() : kRebuildIntervalMs;
  if (since >= kRebuildIntervalMs) {
    QMetaObject::invokeMethod(
        this, [this] { OnQueuedRebuild(); }, Qt::QueuedConnection);
  } else {
    rebuild_timer_.start(static_cast<int>(kRebuildIntervalMs - since));
  }
}

QString CShowLogDialog::FlushPendingText() {
  if (text_stale_) {
    RebuildText();
  }
  return log_box_->toPlainText();
}

void CShowLogDialog::showEvent(QShowEvent* event) {
  if (text_stale_) {
    RebuildText();
  }
  QDialog::showEvent(event);
}

void CShowLogDialog::OnQueuedRebuild() {
  rebuild_queued_ = false;
  if (!text_stale_ || !isVisible()) {
    return;
  }
  RebuildText();
  repaint();
}

void CShowLogDialog::RebuildText() {
  text_stale_ = false;
  ++rebuild_count_;
  since_rebuild_.start();
  log_box_->setPlainText(entries_ != nullptr ? JoinEntries(*entries_) : QString());
  log_box_->document()->setModified(false);
  box_shows_entries_ = entries_ != nullptr;
}

// The entries stay in the store until the next line; a rebuild still pending from lines logged
// before the click must not bring them back.
void CShowLogDialog::OnClear() {
  text_stale_ = false;
  log_box_->clear();
  log_box_->document()->setModified(false);
  box_shows_entries_ = false;
  clear_enabled_ = false;
  clear_button_->setEnabled(false);
  repaint();
}

void CShowLogDialog::OnCopy() {
  FlushPendingText();
  log_box_->selectAll();
  log_box_->ensureCursorVisible();
  QGuiApplication::clipboard()->setText(CopiedText());
}

// The box shows each line end as a paragraph break, whether the log kept CR LF or a lone LF: the
// log's own text is copied, byte for byte, unless the user has typed in the box since.
QString CShowLogDialog::CopiedText() const {
  if (box_shows_entries_ && !log_box_->document()->isModified()) {
    return JoinEntries(*entries_);
  }
  return log_box_->textCursor().selectedText().replace(QChar::ParagraphSeparator,
                                                       QStringLiteral("\r\n"));
}
