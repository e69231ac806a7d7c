// CAboutDlg: the About box, with the agent's name and version.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
 public:
  CAboutDlg();
};
