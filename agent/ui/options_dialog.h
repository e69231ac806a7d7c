// COptionsDialog: the two settings of the running agent, as texts the caller fills and reads.
#pragma once

#include <string>

#include <QDialog>

class QLineEdit;

class COptionsDialog : public QDialog {
 public:
  COptionsDialog();

  // Runs the dialog modally: the boxes start from the texts, and OK copies them back. Returns
  // QDialog::Accepted for OK; Cancel, Escape and the close box change nothing.
  int DoModal();

  std::u16string logLinesText;     // box 1003
  std::u16string waitMinutesText;  // box 1004

 private:
  void CreateControls();

  QLineEdit* logLinesBox_ = nullptr;
  QLineEdit* waitMinutesBox_ = nullptr;
};
