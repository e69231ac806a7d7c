// The lines of a diagnosis: each either "OK" and what works, or "FIX" and what to do.
#pragma once

#include <string>
#include <vector>

class DiagnosisReport {
 public:
  void Ok(const std::string& text) { lines_.push_back("OK   " + text); }
  void Fix(const std::string& text) {
    lines_.push_back("FIX  " + text);
    allOk_ = false;
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  bool AllOk() const { return allOk_; }

 private:
  std::vector<std::string> lines_;
  bool allOk_ = true;
};
