#include <cctype>
#include <ostream>

#include "colupdate/texts.h"
#include "colupdate/updater_ui.h"

namespace colupdate {
namespace {

std::string Normalise(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

ScriptedUi::ScriptedUi(std::string_view answers, std::ostream& log) : log_(log) {
  std::size_t start = 0;
  while (start <= answers.size()) {
    std::size_t comma = answers.find(',', start);
    if (comma == std::string_view::npos) comma = answers.size();
    std::string answer = Normalise(answers.substr(start, comma - start));
    if (!answer.empty()) answers_.push_back(answer);
    start = comma + 1;
  }
}

std::string ScriptedUi::NextAnswer() {
  if (next_ >= answers_.size()) return {};
  return answers_[next_++];
}

DialogChoice ScriptedUi::AskExternalDatabases(const std::vector<std::string>& lines) {
  log_ << texts::kDialogCaption << ": " << texts::kDialogListHeading << '\n';
  for (const std::string& line : lines) log_ << "  " << line << '\n';
  std::string answer = NextAnswer();
  DialogChoice choice = DialogChoice::kCancel;
  if (answer == "yes") {
    choice = DialogChoice::kYes;
  } else if (answer == "no") {
    choice = DialogChoice::kNo;
  } else if (answer != "cancel") {
    log_ << texts::kDialogCaption << ": no usable answer (\"" << answer << "\"), taken as Cancel\n";
  }
  log_ << texts::kDialogCaption << ": answered "
       << (choice == DialogChoice::kYes ? "Yes" : choice == DialogChoice::kNo ? "No" : "Cancel") << '\n';
  log_.flush();
  return choice;
}

bool ScriptedUi::AskYesNo(std::string_view caption, std::string_view text) {
  log_ << caption << ": " << text << '\n';
  std::string answer = NextAnswer();
  bool yes = true;
  if (answer == "no") {
    yes = false;
  } else if (answer != "yes") {
    log_ << caption << ": no usable answer (\"" << answer << "\"), taken as Yes\n";
  }
  log_ << caption << ": answered " << (yes ? "Yes" : "No") << '\n';
  log_.flush();
  return yes;
}

void ScriptedUi::ShowWarning(std::string_view caption, std::string_view text) {
  log_ << caption << ": " << text << '\n';
  log_.flush();
}

}  // namespace colupdate
