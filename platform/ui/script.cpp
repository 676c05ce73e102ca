// Scripts in text: a person's steps written one a line, parsed and queued on
// the input driver one line at a time, so that the first action that cannot
// be done stops the rest.
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// The two scans stop where they meet, so blank text gives an empty string. The casts matter for
// UTF-8: a byte above 127 can be a negative char, for which isspace is undefined.
std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// The first word and the rest of the line.
std::pair<std::string, std::string> SplitWord(const std::string& text) {
  // The first blank splits, so a leading one would give an empty first word; callers pass trimmed
  // text. "spin 17  -1" gives "spin" and "17  -1", and a second call on that rest gives "17" and
  // "-1".
  size_t space = text.find_first_of(" \t");
  if (space == std::string::npos) return {text, ""};
  return {text.substr(0, space), Trim(std::string_view(text).substr(space))};
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text. "12a", "+5", empty text and a value too large for int all
  // give nullopt, while "-3" is read.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The message box buttons by the words on them.
std::optional<int> ButtonOf(const std::string& word) {
  static const std::pair<const char*, int> buttons[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                        {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                        {"no", IDNO}};
  for (auto [name, id] : buttons)
    if (Lower(word) == name) return id;
  return std::nullopt;
}

// Expects a trimmed, non-empty line. `why` must not be null, and it is written on failure alone.
std::optional<ScriptAction> ParseLine(const std::string& line, std::string* why) {
  auto [verb, rest] = SplitWord(line);
  ScriptAction action;
  action.text = line;
  verb = Lower(verb);
  if (verb == "apply" || verb == "ok" || verb == "cancel") {
    // The comma expression stores the reason first and then yields nullopt as the value returned;
    // the other refusals below do the same.
    if (!rest.empty()) return *why = verb + " takes nothing after it", std::nullopt;
    action.kind = verb == "apply" ? ScriptAction::kApply : verb == "ok" ? ScriptAction::kOk : ScriptAction::kCancel;
    return action;
  }
  if (verb == "answer") {
    auto button = ButtonOf(rest);
    if (!button) return *why = "answer needs a button: OK, Cancel, Abort, Retry, Ignore, Yes or No", std::nullopt;
    action.kind = ScriptAction::kAnswer;
    action.number = *button;
    return action;
  }
  if (verb == "pick") {
    // The Open dialog's answer: a Windows path, or "none" to cancel it.
    if (rest.empty()) return *why = "pick needs a file's Windows path, or none", std::nullopt;
    // The argument is stored for "none" as well, but RunLine does not read it for kCancelFile.
    action.kind = Lower(rest) == "none" ? ScriptAction::kCancelFile : ScriptAction::kPickFile;
    action.argument = platform::base::FromUtf8(rest);
    return action;
  }
  if (verb == "snapshot") {
    // The name becomes a file name in the snapshot folder, so anything that would lead to another
    // folder is refused.
    bool plain = !rest.empty() && rest.find_first_of("/\\") == std::string::npos && rest != "." && rest != "..";
    if (!plain) return *why = "snapshot needs a NAME without slashes", std::nullopt;
    action.kind = ScriptAction::kSnapshot;
    action.argument = platform::base::FromUtf8(rest);
    return action;
  }
  static const std::pair<const char*, ScriptAction::Kind> withId[] = {
      {"page", ScriptAction::kPage}, {"click", ScriptAction::kClick}, {"select", ScriptAction::kSelectText},
      {"type", ScriptAction::kType}, {"spin", ScriptAction::kSpin},   {"slide", ScriptAction::kSlide},
      {"menu", ScriptAction::kMenu}};
  // These verbs share one form, an ID and then an argument, so the ID is read once here and the
  // switch checks just the argument.
  for (auto [name, kind] : withId) {
    if (verb != name) continue;
    auto [idText, argument] = SplitWord(rest);
    auto id = Number(idText);
    if (!id) return *why = verb + " needs an ID", std::nullopt;
    action.kind = kind;
    action.id = *id;
    switch (kind) {
      case ScriptAction::kPage:
      case ScriptAction::kClick:
      case ScriptAction::kMenu:
        if (!argument.empty()) return *why = verb + " takes only an ID", std::nullopt;
        break;
      case ScriptAction::kSpin:
      case ScriptAction::kSlide: {
        auto n = Number(argument);
        // A spin of zero would be no step at all and is refused, while zero is a position a slider
        // can take.
        if (!n || (kind == ScriptAction::kSpin && *n == 0))
          return *why = verb + " needs a " + (kind == ScriptAction::kSpin ? "non-zero " : "") + "number after the ID",
                 std::nullopt;
        action.number = *n;
        break;
      }
      case ScriptAction::kSelectText:
        if (argument.empty()) return *why = "select needs TEXT, #N or =V after the ID", std::nullopt;
        // "#2" picks by index and "=-3" by item data. A lone "#" or "=" is too short for that and
        // counts as item text. An index below zero is refused, a negative value is not.
        if (argument.size() > 1 && (argument[0] == '#' || argument[0] == '=')) {
          auto n = Number(std::string_view(argument).substr(1));
          if (!n || (argument[0] == '#' && *n < 0)) return *why = "select " + argument + ": not a number", std::nullopt;
          action.kind = argument[0] == '#' ? ScriptAction::kSelectIndex : ScriptAction::kSelectValue;
          action.number = *n;
        } else {
          action.argument = platform::base::FromUtf8(argument);
        }
        break;
      // An empty argument is accepted here. Blanks around the typed text are already gone, since
      // SplitWord trims the rest.
      case ScriptAction::kType:
        action.argument = platform::base::FromUtf8(argument);
        break;
      default:
        break;
    }
    return action;
  }
  *why = "\"" + verb + "\" is no action (page, click, select, type, spin, slide, menu, answer, pick, snapshot, apply, ok, cancel)";
  return std::nullopt;
}

// What one script needs while it runs. The queued steps hold it by shared_ptr, so it outlives
// QueueUiScript; the outcome has its own pointer because the caller keeps that too.
struct Run {
  UiScript script;
  ScriptOptions options;
  std::shared_ptr<ScriptOutcome> outcome;
  std::vector<int> pagesPictured;
};

void Fail(Run& run, const ScriptAction& action, const std::string& why) {
  // The first failure is the one reported; later ones must not overwrite it.
  if (run.outcome->failed) return;
  run.outcome->failed = true;
  run.outcome->error = "line " + std::to_string(action.line) + ": " + action.text + ": " + why;
}

// NAME.png, and beside it NAME.txt with the window tree as text (what each
// control shows, its state and items), so a snapshot can be read as well as seen.
bool Picture(Run& run, HWND window, const std::u16string& name) {
  std::filesystem::path path = std::filesystem::path(run.options.snapshotDir) / (Utf8(name) + ".png");
  if (!WritePng(Paint(window), path.string())) return false;
  std::filesystem::path text = path;
  text.replace_extension(".txt");
  std::ofstream out(text, std::ios::binary | std::ios::trunc);
  out << Describe(window);
  // Covers a file that could not be opened too, since writing to such a stream leaves it failed.
  // The picture is listed only after this, so a listed path has its text beside it.
  if (!out) return false;
  run.outcome->pictures.push_back(path.string());
  return true;
}

// The page in front of a sheet, seen for the first time: told and pictured.
void PageShown(Run& run) {
  HWND top = ActiveInputWindow();
  int templateId = top ? SheetCurrentTemplate(top) : -1;
  if (templateId < 0) return;
  for (int seen : run.pagesPictured)
    if (seen == templateId) return;
  // Noted before the callback and the picture, so going back to a page later in the run tells
  // nothing new.
  run.pagesPictured.push_back(templateId);
  if (run.options.onPage) run.options.onPage(top, templateId);
  if (run.options.picturePages && !run.options.snapshotDir.empty())
    Picture(run, top, u"page-" + platform::base::FromUtf8(std::to_string(templateId)));
}

// Needed ahead of its body because the three call each other in a ring: QueueLine runs RunLine,
// which queues CheckLine, which queues the next line.
void QueueLine(const std::shared_ptr<Run>& run, size_t index);

// After a line's steps: an error noted on the way stops the script.
void CheckLine(const std::shared_ptr<Run>& run, size_t index, size_t errorsBefore) {
  const ScriptAction& action = run->script[index];
  // The log is shared and only its growth counts. With two errors before the line and four after
  // it, Errors()[2] is the first one the line caused and becomes its reason.
  if (Errors().size() > errorsBefore) {
    Fail(*run, action, Errors()[errorsBefore]);
    return;
  }
  if (run->outcome->failed) return;
  PageShown(*run);
  // The next line is queued only once this one has passed, which is what keeps a failed line from
  // being followed by others.
  if (index + 1 < run->script.size()) QueueLine(run, index + 1);
  else run->outcome->finished = true;
}

// Runs as a Call step itself and appends the action's step, then the check. A return through Fail
// skips the check, and with it the rest of the script.
void RunLine(const std::shared_ptr<Run>& run, size_t index) {
  // Comes first so that the page in front when the script starts is told before the first line
  // acts. Errors noted during it fall before errorsBefore and are not charged to this line.
  PageShown(*run);
  const ScriptAction& action = run->script[index];
  const size_t errorsBefore = Errors().size();
  HWND top = ActiveInputWindow();
  InputScript& input = Input();
  switch (action.kind) {
    case ScriptAction::kPage: {
      // A script names a page by its template id, while SelectPage wants the index within the
      // sheet.
      int page = top ? SheetPageIndex(top, action.id) : -1;
      if (page < 0) return Fail(*run, action, top ? "the window in front has no page " + std::to_string(action.id)
                                                  : "no window takes input");
      input.SelectPage(page);
      break;
    }
    case ScriptAction::kClick: input.Click(action.id); break;
    case ScriptAction::kSelectText: input.Select(action.id, action.argument); break;
    case ScriptAction::kSelectIndex: input.SelectIndex(action.id, action.number); break;
    case ScriptAction::kSelectValue: {
      HWND control = top ? FindControl(top, action.id) : nullptr;
      int found = -1;
      if (control) {
        LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
        // The first item whose data equals the number wins. With item data 10, 11 and 12, "=12"
        // ends the search with index 2.
        for (LRESULT i = 0; i < count && found < 0; ++i)
          if (static_cast<int>(SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == action.number)
            found = static_cast<int>(i);
        if (found < 0) return Fail(*run, action, "no item has the value " + std::to_string(action.number));
      }
      // Without a control the step itself tells why it cannot be done.
      input.SelectIndex(action.id, found < 0 ? 0 : found);
      break;
    }
    case ScriptAction::kType: input.Type(action.id, action.argument); break;
    case ScriptAction::kSpin: input.Spin(action.id, action.number); break;
    case ScriptAction::kSlide: input.Slide(action.id, TB_THUMBPOSITION, action.number); break;
    case ScriptAction::kAnswer: input.Answer(action.number); break;
    case ScriptAction::kPickFile: input.PickFile(action.argument); break;
    case ScriptAction::kCancelFile: input.CancelFile(); break;
    case ScriptAction::kMenu: input.ChooseMenu(static_cast<UINT>(action.id)); break;
    case ScriptAction::kSnapshot:
      if (!top) return Fail(*run, action, "no window to picture");
      if (run->options.snapshotDir.empty()) return Fail(*run, action, "no snapshot folder was given");
      if (!Picture(*run, top, action.argument)) return Fail(*run, action, "the picture could not be written");
      if (run->options.onSnapshot) run->options.onSnapshot(top, action.argument);
      break;
    case ScriptAction::kApply: input.Click(ID_APPLY_NOW); break;
    case ScriptAction::kOk: input.Click(IDOK); break;
    case ScriptAction::kCancel: input.Click(IDCANCEL); break;
  }
  // Queued behind the action's own step, so the check sees the errors that step noted.
  input.Call([run, index, errorsBefore] { CheckLine(run, index, errorsBefore); });
}

void QueueLine(const std::shared_ptr<Run>& run, size_t index) {
  Input().Call([run, index] { RunLine(run, index); });
}

}  // namespace

std::optional<UiScript> ParseUiScript(std::string_view text, std::string* error) {
  UiScript script;
  int number = 0;
  size_t start = 0;
  // The test is <= so that text after the last newline is still read. When no newline is left, end
  // is the text's size and start moves one past it, which ends the loop. A final newline yields
  // one empty line, skipped below.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string line(text.substr(start, end - start));
    start = end + 1;
    if (size_t hash = line.find('#'); hash != std::string::npos) {
      // "#" starts a comment, except as the item number of a select.
      auto [verb, rest] = SplitWord(Trim(line));
      // "select 11 #2" has "#2" as its second argument and stays whole. "select 11 A4 # paper" is
      // cut to "select 11 A4", and "type 10 a#b" to "type 10 a".
      bool itemNumber = Lower(verb) == "select" && rest.find('#') != std::string::npos &&
                        SplitWord(rest).second.rfind('#', 0) == 0;
      if (!itemNumber) line.resize(hash);
    }
    line = Trim(line);
    if (line.empty()) continue;
    std::string why;
    auto action = ParseLine(line, &why);
    if (!action) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      // One bad line discards the whole script, so nothing of it is ever queued. The number counts
      // blank and comment lines too, to match the person's text.
      return std::nullopt;
    }
    action->line = number;
    script.push_back(std::move(*action));
  }
  return script;
}

std::shared_ptr<ScriptOutcome> QueueUiScript(const UiScript& script, ScriptOptions options) {
  auto run = std::make_shared<Run>();
  run->script = script;
  run->options = std::move(options);
  run->outcome = std::make_shared<ScriptOutcome>();
  // An empty script has no CheckLine to mark it finished, so that is done here.
  if (script.empty()) run->outcome->finished = true;
  else QueueLine(run, 0);
  return run->outcome;
}

// Works on the whole input queue, not just this script's steps. Running a step can queue more
// through CheckLine and QueueLine, so the count is asked again on each pass.
void EndUiScript(ScriptOutcome& outcome) {
  // The check of the line that closed the window, and what a script holds
  // after it, run now: a line with no window left to act on fails.
  while (Input().Pending() > 0 && !outcome.failed) RunNextStep("the end of the script");
  // Steps of a script that stopped are dropped.
  while (Input().Pending() > 0) RunNextStep("the end of the script");
}

}  // namespace platform::ui
