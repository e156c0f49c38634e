#include "uHandOverPrompter.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Process.h"
#include "ProgramDir.h"
#include "Prompter.h"
#include "SysUtils.h"
#include "uDriver.h"
#include "uHandOver.h"
#include "uTransla.h"

namespace {

bool DisplayVariableSet() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

// An argument cannot hold a NUL; it would cut the text short.
std::string HelperArgument(const std::string& internal) {
  std::string text = ToUtf8(internal);
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// The button the helper reported, or 0. Only its answer line with a clean
// exit counts: Qt ends the helper with exit code 1 when the display goes while
// the box is up, which is no button pressed.
int HelperAnswer(const std::string& output, int exitCode, unsigned flags) {
  const std::string_view prefix = kMsgBoxAnswer;
  if (exitCode != 0 || !output.starts_with(prefix) || !output.ends_with('\n')) return 0;
  int button = 0;
  if (!TryStrToInt(output.substr(prefix.size(), output.size() - prefix.size() - 1), button) ||
      !IsButtonOf(flags, button))
    return 0;
  return button;
}

// What the run knows of the desktop. A display that takes connections and
// never answers costs the check its whole time limit, so the helper's verdict
// that Qt reaches none holds for the rest of the run, for every box.
enum class TDesktop { Unknown, Reachable, None };
TDesktop gDesktop = TDesktop::Unknown;

// The helper beside the runner, or empty when there is none or no display to
// show a box on.
std::string DesktopHelper() {
  if (!DisplayVariableSet() || gDesktop == TDesktop::None) return {};
  std::string helper = ProgramDir() + kMsgBoxHelper;
  return FileExists(helper) ? helper : std::string();
}

// Whether the desktop is known to be out of reach; asks the helper to check it
// once when nothing is known yet. Without a helper nothing is known.
bool DesktopOutOfReach() {
  if (gDesktop != TDesktop::Unknown) return gDesktop == TDesktop::None;
  const std::string helper = DesktopHelper();
  int code = 0;
  if (helper.empty() || !SpawnAndWait(helper, {kMsgBoxCheckDisplay}, code)) return false;
  if (code == 0) gDesktop = TDesktop::Reachable;
  if (code == kMsgBoxNoDisplay) gDesktop = TDesktop::None;
  return gDesktop == TDesktop::None;
}

// The box on the desktop through the helper; false when it could not be shown
// there (no display, no helper, or the helper ended without a button of the
// box).
bool ShowOnDesktop(const std::string& text, const std::string& caption, unsigned flags,
                   int& answer) {
  const std::string helper = DesktopHelper();
  if (helper.empty()) return false;
  // A box without a caption of its own carries the application's title.
  const std::string title = caption.empty() ? "Tidelarn V" + ProgramVersion() : caption;
  int code = 0;
  std::string output;
  SpawnOptions options;
  options.output = &output;
  if (!SpawnAndWait(helper, {HelperArgument(title), HelperArgument(text), IntToStr(flags)}, code,
                    options))
    return false;
  if (code == kMsgBoxNoDisplay) gDesktop = TDesktop::None;
  answer = HelperAnswer(output, code, flags);
  if (answer != 0) gDesktop = TDesktop::Reachable;
  return answer != 0;
}

class THandOverPrompter : public TPrompter {
public:
  explicit THandOverPrompter(TPrompter& boxes) : boxes_(boxes) {}

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    int answer = 0;
    if (!ShowOnDesktop(text, caption, flags, answer)) return boxes_.MessageBox(text, caption, flags);
    // Errors shown on the desktop stay in the log of the server that ran us too.
    if ((flags & mb::IconMask) == mb::IconStop) {
      const std::string line = ToUtf8(caption.empty() ? text : caption + ": " + text) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return answer;
  }

  // Without a reachable desktop the configuration program would only check
  // the display again and answer as here.
  bool InputBox(const std::string& title, const std::string& prompt, std::string& value) override {
    if (DesktopOutOfReach()) {
      const std::string preset = value;
      boxes_.InputBox(title.empty() ? "Tidelarn V" + ProgramVersion() : title,
                      prompt.empty() ? Translate("Input.Message", "Bitte eingeben:") : prompt,
                      value);
      value = preset;
      return true;
    }
    value = HandOverInputBox({title, prompt, value});
    return true;
  }

  int ShowErrorOrDebug(TErrorDisplay& display) override {
    if (DesktopOutOfReach()) return ShowErrorOnStderr(display);
    return HandOverErrorDisplay(display);
  }

private:
  TPrompter& boxes_;
};

}  // namespace

void InstallHandOverPrompter() {
  static THandOverPrompter prompter(Prompter());
  SetPrompter(&prompter);
}
