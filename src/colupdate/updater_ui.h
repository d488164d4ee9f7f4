// What the updater asks the operator and tells them: the external database dialog, one Yes/No
// question and warning message boxes.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace colupdate {

inline constexpr const char* kAnswersVariable = "COLUPDATE_ANSWERS";

enum class DialogChoice { kYes, kNo, kCancel };

class UpdaterUi {
 public:
  virtual ~UpdaterUi() = default;
  // The "External Database" dialog listing `lines` in the given order.
  virtual DialogChoice AskExternalDatabases(const std::vector<std::string>& lines) = 0;
  // A Yes/No question box; true for Yes.
  virtual bool AskYesNo(std::string_view caption, std::string_view text) = 0;
  // A warning message box without owner.
  virtual void ShowWarning(std::string_view caption, std::string_view text) = 0;
};

// Answers from a comma-separated list ("yes", "no", "cancel" for the dialog, "yes"/"no" for the
// question, any case, blanks ignored), taken in order; writes the dialog's list and every message box
// with its caption to `log`. When the answers run out or one does not fit its question, the dialog is
// cancelled and the question answered Yes (continue without updating), so nothing is changed on a guess.
class ScriptedUi : public UpdaterUi {
 public:
  ScriptedUi(std::string_view answers, std::ostream& log);
  DialogChoice AskExternalDatabases(const std::vector<std::string>& lines) override;
  bool AskYesNo(std::string_view caption, std::string_view text) override;
  void ShowWarning(std::string_view caption, std::string_view text) override;

 private:
  std::string NextAnswer();
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
  std::ostream& log_;
};

// The user interface for this call: scripted when COLUPDATE_ANSWERS is set; the Qt dialogs when the
// library has them and a display (or a running application object) is there; otherwise scripted with
// no answers after a note on standard error.
std::unique_ptr<UpdaterUi> MakeUpdaterUi();

}  // namespace colupdate
