// Script runs end to end: small scripts are loaded as the profile's header
// script and run through the entry points; results are read from the message
// header, from variables and from the files a run leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "ProgramDir.h"
#include "Prompter.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uArtikel.h"
#include "uCopyIf.h"
#include "uDriver.h"
#include "uEinstellungen.h"
#include "uHeaderCoding.h"
#include "uKorrigiereArtikel.h"
#include "uTools.h"
#include "uVQSkript.h"
#include "uVarList.h"

namespace fs = std::filesystem;

namespace {

// The test message has three header fields (From, Subject, Newsgroups) and four body lines, the
// second of them empty. Tests count on these positions: HeaderName(1) is From, Bodylines is 4,
// Bodyline(3) is the first text line, and ReadBack skips exactly these three fields to reach what
// a script added.
const char* const kMessage =
    "From: Max Muster <max@example.org>\r\n"
    "Subject: Test\r\n"
    "Newsgroups: de.test\r\n"
    "\r\n"
    "Hallo,\r\n"
    "\r\n"
    "eine Zeile mit Text\r\n"
    "und noch eine\r\n";

// Each test gets a fresh PlainDir that serves as both program directory and FilePath, settings
// that name header.def as the header script, and an article loaded from kMessage. The script
// object exists only after Load or after a test builds one itself. Var, Field, Main and Reports
// all read from that state.
class ScriptRun : public ::testing::Test {
protected:
  void SetUp() override {
    // Charset tables are loaded before the article is built, because the article is constructed
    // with InternalCharsetName(). The program directory is set to the temporary folder, so
    // Copyif.def and the VQ-* reports are looked for there.
    LoadCharsetTables();
    SetProgramDir(dir.Path() + "/");
    settings.FilePath = dir.Path() + "/";
    settings.HeaderDef = "header.def";
    article = std::make_unique<TArtikel>(InternalCharsetName(), "", "");
    article->LoadFromString(kMessage);
  }
  // The step hook is process-wide. Clearing it here keeps the counting hook of
  // TheStepHookEndsEndlessRuns from cutting short the runs of later tests.
  void TearDown() override { SetScriptStepHook(nullptr); }

  // Writes the script as header.def and loads it into a new script object.
  TVQSkript& Load(const std::string& text) {
    // The file is written before the object reads it. Resetting the old object first means it is
    // destroyed before its replacement is built on the same article and settings, so at most one
    // script object is alive at a time.
    WriteFile(dir / "header.def", text);
    script.reset();
    script = std::make_unique<TVQSkript>("test.msg", article.get(), &settings);
    script->LoadScript(true);
    return *script;
  }
  // Loads and runs Sub main (or the whole script); the errors shown are kept.
  int32_t Run(const std::string& text) {
    Load(text);
    return Main();
  }
  // Runs Text and expects a shown error that contains Part.
  void ExpectError(const std::string& text, std::string_view part) {
    Run(text);
    EXPECT_NE(errors.find(part), std::string::npos) << text << "\n" << errors;
  }
  // Stderr is captured only around RunSubMain. On an exception the capture is still ended and
  // stored before rethrowing, because gtest allows one stderr capture at a time and a capture left
  // open would fail the next Main.
  int32_t Main() {
    testing::internal::CaptureStderr();
    int32_t code = 0;
    try {
      code = script->RunSubMain();
    } catch (...) {
      errors = testing::internal::GetCapturedStderr();
      throw;
    }
    errors = testing::internal::GetCapturedStderr();
    return code;
  }

  std::string Var(const std::string& name) const {
    const TVarObj* v = script->Variables->Find(name);
    return v != nullptr ? v->AsString() : "<none>";
  }
  // An empty result stands for a field the header does not have. Tests use this to check that a
  // skipped line left nothing behind.
  std::string Field(const std::string& name) const { return article->Header.GetField(name, false); }
  // Report files ("VQ-*") left in the program directory.
  std::vector<std::string> Reports() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("VQ-", 0) == 0) found.push_back(ReadFile(e.path()));
    return found;
  }

  // Declared first, so it is destroyed last: the script and the article, which use files in this
  // folder, are gone before it is.
  PlainDir dir;  // the scripts name its files between quotes
  TVQEinstellungen settings;
  std::unique_ptr<TArtikel> article;
  // Null until Load runs or a test builds a script itself. Var and Main dereference it, so they
  // must come after that.
  std::unique_ptr<TVQSkript> script;
  // Each Main overwrites this, so it only ever holds the stderr text of the latest run.
  std::string errors;
};

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

TEST_F(ScriptRun, WholeScriptRunsWhenThereIsNoSubMainAndSkipsSubs) {
  // With no Sub main the whole script runs from top to bottom, but a Sub ... End Sub block is
  // stepped over rather than entered. X-One and X-Two are set, X-Never is not, and nothing is
  // reported.
  Run("X-One: 1\r\n"
      "Sub Other\r\n"
      "X-Never: x\r\n"
      "End Sub\r\n"
      "X-Two: 2\r\n");
  EXPECT_EQ(Field("X-One"), "1");
  EXPECT_EQ(Field("X-Two"), "2");
  EXPECT_EQ(Field("X-Never"), "");
  EXPECT_EQ(errors, "");
}

TEST_F(ScriptRun, SubMainRunsToItsEndSubOnly) {
  // The sub name is matched regardless of case ("sub MAIN"). Once main exists, only its body runs;
  // the lines before and after it stay untouched.
  Run("X-Before: b\r\n"
      "sub MAIN\r\n"
      "X-Main: m\r\n"
      "End Sub\r\n"
      "X-After: a\r\n");
  EXPECT_EQ(Field("X-Main"), "m");
  EXPECT_EQ(Field("X-Before"), "");
  EXPECT_EQ(Field("X-After"), "");
}

TEST_F(ScriptRun, ExitcodeIsRoundedAndZeroWhenNeverSet) {
  // A script without an exit code gives 0. 7.9 stored into the undeclared %exitcode% comes back as
  // 7. A declared Float is rounded instead: 2.5 gives 3 and -2.5 gives -3, so halves go away from
  // zero.
  EXPECT_EQ(Run("Sub main\r\nEnd Sub\r\n"), 0);
  EXPECT_EQ(Run("Sub main\r\n%exitcode% = 7.9\r\nEnd Sub\r\n"), 7);  // an Integer truncates
  EXPECT_EQ(Run("Var global %Exitcode%: Float = 2.5\r\n"), 3);
  EXPECT_EQ(Run("Var global %Exitcode%: Float = -2.5\r\n"), -3);
}

// RunCheckAbort returns %abort% as Sub CheckAbort leaves it. Without that sub it is false and,
// unlike RunSubMain, it runs nothing, so the top-level X-Test line is not executed.
TEST_F(ScriptRun, CheckAbortGivesTheAbortVariable) {
  Load("Sub CheckAbort\r\n%abort% = true\r\nEnd Sub\r\n");
  EXPECT_TRUE(script->RunCheckAbort());
  Load("Sub CheckAbort\r\nEnd Sub\r\n");
  EXPECT_FALSE(script->RunCheckAbort());
  Load("X-Test: 1\r\n");
  EXPECT_FALSE(script->RunCheckAbort());
  EXPECT_EQ(Field("X-Test"), "");
}

// quit inside CheckAbort ends only that entry point and returns false. A later Main still runs Sub
// main up to its End Sub and does not fall through to X-After. The local declared in CheckAbort
// must not outlive its frame.
TEST_F(ScriptRun, QuitInCheckAbortDoesNotLetMainRunPastItsEnd) {
  Load("Sub CheckAbort\r\n"
       "  Var local %x%: Integer = 1\r\n"
       "  quit\r\n"
       "End Sub\r\n"
       "Sub main\r\n"
       "  X-Main: yes\r\n"
       "End Sub\r\n"
       "X-After: never\r\n");
  EXPECT_FALSE(script->RunCheckAbort());
  Main();
  EXPECT_EQ(Field("X-Main"), "yes");
  EXPECT_EQ(Field("X-After"), "");
  // The frame of CheckAbort is gone with its local.
  EXPECT_EQ(Var("x"), "<none>");
}

// Variables set during Main are still there when RunAfterAll runs, and RunAfterAll passes its two
// file names in as %OldFilename% and %NewFilename%, giving "from main:a.msg>b.msg".
TEST_F(ScriptRun, AfterAllSeesTheFileNamesAndVariablesPersist) {
  Load("Sub main\r\n%kept% = \"from main\"\r\nEnd Sub\r\n"
       "Sub AfterAll\r\n%seen% = %kept% + \":\" + %OldFilename% + \">\" + %NewFilename%\r\n"
       "End Sub\r\n");
  Main();
  script->RunAfterAll("a.msg", "b.msg");
  EXPECT_EQ(Var("seen"), "from main:a.msg>b.msg");
}

TEST_F(ScriptRun, FindSubAndFindLabel) {
  // FindSub matches whole names regardless of case: "mainly" at index 0 is passed over, "Main" at
  // index 1 is found, and the parameter text is returned without its parentheses; "mai" finds
  // nothing. A label matches ":Target" case-insensitively, but ": target2", with a blank after the
  // colon, is not a label.
  Load("Sub mainly\r\nsub Main(%x%: Integer)\r\n:Target\r\n: target2\r\n");
  int index = -1;
  std::string params;
  ASSERT_TRUE(script->FindSub("main", index, params));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(params, "%x%: Integer");
  EXPECT_FALSE(script->FindSub("mai", index, params));
  ASSERT_TRUE(script->FindLabel("TARGET", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(script->FindLabel("target2", index));
}

TEST_F(ScriptRun, EmptyHeaderDefLoadsNothing) {
  // A HeaderDef of blanks only loads nothing, even though header.def exists. Both entry points
  // then report nothing: no abort, exit code 0, and no header change.
  settings.HeaderDef = "  ";
  WriteFile(dir / "header.def", "X-Test: 1\r\n");
  script = std::make_unique<TVQSkript>("test.msg", article.get(), &settings);
  script->LoadScript(true);
  EXPECT_EQ(script->Count(), 0);
  EXPECT_FALSE(script->RunCheckAbort());
  EXPECT_EQ(script->RunSubMain(), 0);
  EXPECT_EQ(Field("X-Test"), "");
}

// ---------------------------------------------------------------------------
// Conditional execution

TEST_F(ScriptRun, IfElseifElseEndif) {
  // Only the first true branch runs. The elseif takes no "then"; the later "else if %a% = 2" is
  // the same test again but is skipped, because a branch was already taken. A one-line if with
  // "then" needs no endif. Keywords are matched regardless of case, and IfDepth must be back at 0
  // at the end.
  Run("Var %a%: Integer = 2\r\n"
      "if %a% = 1 then\r\n  X-A: one\r\n"
      "elseif %a% = 2\r\n  X-A: two\r\n"
      "else if %a% = 2\r\n  X-B: not again\r\n"
      "else\r\n  X-A: other\r\n"
      "endif\r\n"
      "if %a% = 5 then\r\n  X-C: no\r\nElse\r\n  X-C: else\r\nENDIF\r\n"
      "if %a% = 2 then X-D: one-line\r\n"
      "if %a% = 3 then X-E: never\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Field("X-A"), "two");
  EXPECT_EQ(Field("X-B"), "");
  EXPECT_EQ(Field("X-C"), "else");
  EXPECT_EQ(Field("X-D"), "one-line");
  EXPECT_EQ(Field("X-E"), "");
  EXPECT_EQ(script->IfDepth, 0);
}

TEST_F(ScriptRun, SkippedRegionsEvaluateNothing) {
  // Conditions inside a skipped region are not evaluated, so the references to the undeclared
  // %undefined% raise no error. Only the nesting is followed, which lets the inner endif close the
  // inner if.
  Run("if false then\r\n"
      "  if %undefined% = 1 then X-A: no\r\n"
      "  if %undefined% = 1 then\r\n    X-B: no\r\n  elseif %undefined% = 2\r\n"
      "  else\r\n    X-B: no either\r\n  endif\r\n"
      "endif\r\n"
      "X-Done: yes\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Field("X-B"), "");
  EXPECT_EQ(Field("X-Done"), "yes");
}

// Thirty nested blocks are accepted. The thirty-first if is refused with an error, and the field
// inside it is not set.
TEST_F(ScriptRun, ThirtyNestedIfsWorkTheThirtyFirstIsAnError) {
  std::string thirty, closing;
  for (int i = 0; i < 30; ++i) {
    thirty += "if true then\r\n";
    closing += "endif\r\n";
  }
  Run(thirty + "X-Deep: yes\r\n" + closing);
  EXPECT_EQ(Field("X-Deep"), "yes");
  EXPECT_EQ(errors, "");
  Run(thirty + "if true then\r\nX-Deeper: yes\r\nendif\r\n" + closing);
  EXPECT_EQ(Field("X-Deeper"), "");
  EXPECT_NE(errors.find("If-Schachtelungen"), std::string::npos) << errors;
}

TEST_F(ScriptRun, ElseWithACommentIsACommandAndEndifxCloses) {
  // A word that begins with "endif" (here "endifx") closes the block, so IfDepth is 0 and the next
  // line runs. An else with a comment after it is not taken as else but as an unknown line, and
  // "end if" in two words is an error that quotes it.
  Run("if true then\r\nendifx\r\nX-A: 1\r\n");
  EXPECT_EQ(script->IfDepth, 0);
  EXPECT_EQ(Field("X-A"), "1");
  ExpectError("if true then\r\nelse ; no else\r\nendif\r\n", "enthält weder einen bekannten Befehl");
  ExpectError("if true then\r\nend if\r\n", "end if");
}

TEST_F(ScriptRun, MisplacedConditionalWordsAreErrors) {
  // An endif without an open if is an error that ends the run, so X-A is never set. A one-line if
  // without "then" is refused.
  Run("endif\r\nX-A: never\r\n");
  EXPECT_NE(errors.find("Kein passendes"), std::string::npos);
  EXPECT_EQ(Field("X-A"), "");
  ExpectError("if true X-B: 1\r\n", "nur ein \"then\"");
}

// ---------------------------------------------------------------------------
// Continuation lines

TEST_F(ScriptRun, ContinuationLinesAreJoined) {
  // A trailing " _" joins the line with the next one; the third line has no underscore and ends
  // the statement. %a% becomes "x" + "y" + "z", and the next line uses the finished value.
  Run("%a% = \"x\" + _\r\n"
      "  \"y\" + _\r\n"
      "\"z\"\r\n"
      "%b% = %a% + \"!\"\r\n");
  EXPECT_EQ(Var("a"), "xyz");
  EXPECT_EQ(Var("b"), "xyz!");
}

TEST_F(ScriptRun, AJoinedLineIsReadAsAWhole) {
  // "en_" alone is a command; joined with the next line it closes the block.
  Run("if false then\r\nX-A: never\r\nen_\r\ndif\r\nX-B: yes\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Field("X-A"), "");
  EXPECT_EQ(Field("X-B"), "yes");
}

TEST_F(ScriptRun, AnUnderscoreOnTheLastLineStays) {
  // An underscore on the last line has no following line to join, so it stays part of the field
  // value.
  Run("X-Last: end_\r\n");
  EXPECT_EQ(Field("X-Last"), "end_");
}

// ---------------------------------------------------------------------------
// Loops

TEST_F(ScriptRun, BlockForLoops) {
  // Bounds are inclusive, and a falling range without Step runs zero times. Step -1 counts down
  // and gives "-3-2-1". After the loop %i% holds the last value it ran with, 3, not one past it.
  Run("Var %s%: String\r\n"
      "For %i% = 1 to 3\r\n  %s% = %s% + Str(%i%)\r\nNext\r\n"
      "For %j% = 3 to 1\r\n  %s% = %s% + \"never\"\r\nNext\r\n"
      "For %k% = 3 to 1 Step -1\r\n  %s% = %s% + \"-\" + Str(%k%)\r\nNext\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("s"), "123-3-2-1");
  EXPECT_EQ(Var("i"), "3");
}

TEST_F(ScriptRun, OneLineForLoops) {
  // The one-line form needs "do" and no Next. Equal bounds run once, "[2]". Step 0 in this form
  // runs zero times without an error, unlike the block form in ForWithoutStepWidthOrWithBadSyntax.
  Run("Var %s%: String\r\n"
      "For %i% = 1 to 3 do %s% = %s% + Str(%i%)\r\n"
      "For %i% = 3 to 1 do %s% = %s% + \"never\"\r\n"
      "For %i% = 2 to 2 do %s% = %s% + \"[2]\"\r\n"
      "For %i% = 1 to 3 Step 0 do %s% = %s% + \"never\"\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("s"), "123[2]");
}

TEST_F(ScriptRun, ForLoopsWhoseValueStopsChangingEnd) {
  // With bounds this large the loop has to end once a step no longer changes the counter. The test
  // only requires that each loop body runs at most once (n at most 2) and that the run reaches
  // X-Done.
  Run("Var %n%: Integer = 0\r\n"
      "For %i% = 100000000000000000 to 200000000000000000 do %n% = %n% + 1\r\n"
      "For %j% = 100000000000000000 to 200000000000000000\r\n  %n% = %n% + 1\r\nNext\r\n"
      "X-Done: yes\r\n");
  EXPECT_EQ(Field("X-Done"), "yes") << errors;
  EXPECT_LE(std::stoi(Var("n")), 2);
}

TEST_F(ScriptRun, ForWithoutStepWidthOrWithBadSyntax) {
  // In block form Step 0 is an error about the step width. A counter without percent signs, or one
  // declared Boolean, is a For syntax error.
  ExpectError("For %i% = 1 to 3 Step 0\r\nNext\r\n", "Schrittweite");
  ExpectError("For i = 1 to 3\r\nNext\r\n", "\"For\"-Syntax");
  ExpectError("Var %b%: Boolean\r\nFor %b% = 1 to 3\r\nNext\r\n", "\"For\"-Syntax");
}

TEST_F(ScriptRun, WhileRepeatAndEndless) {
  // While tests first, so the second loop runs zero times. Repeat runs its body at least once,
  // even with "Until true". Endless leaves only through break: i = 1..3 add "e" and i = 4 breaks,
  // so s is "www" + "r" + "eee". No control entry may be left on the stack.
  Run("Var %i%: Integer = 0\r\nVar %s%: String\r\n"
      "While %i% < 3\r\n  %i% = %i% + 1\r\n  %s% = %s% + \"w\"\r\nWend\r\n"
      "While %i% < 0\r\n  %s% = %s% + \"never\"\r\nWend\r\n"
      "Repeat\r\n  %s% = %s% + \"r\"\r\nUntil true\r\n"
      "Var %i%: Integer = 0\r\n"
      "Endless\r\n  %i% = %i% + 1\r\n  if %i% = 4 then break\r\n  %s% = %s% + \"e\"\r\nLoop\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("s"), "wwwreee");
  EXPECT_TRUE(script->ControlStack.Empty());
}

TEST_F(ScriptRun, ContinueInEveryLoop) {
  // In For, continue skips i = 2, giving "134". In While it goes back to the test, giving "w1w3".
  // In Repeat it goes to Until: i = 1 and 2 skip, and i = 3 adds "r3" and ends the loop. The
  // result is "134w1w3r3".
  Run("Var %s%: String\r\n"
      "For %i% = 1 to 4\r\n  if %i% = \"2\" then continue\r\n  %s% = %s% + Str(%i%)\r\nNext\r\n"
      "Var %i%: Integer = 0\r\n"
      "While %i% < 3\r\n  %i% = %i% + 1\r\n  if %i% = 2 then continue\r\n"
      "  %s% = %s% + \"w\" + Str(%i%)\r\nWend\r\n"
      "Var %i%: Integer = 0\r\n"
      "Repeat\r\n  %i% = %i% + 1\r\n  if %i% < 3 then continue\r\n"
      "  %s% = %s% + \"r\" + Str(%i%)\r\nUntil %i% >= 3\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("s"), "134w1w3r3");
  EXPECT_TRUE(script->ControlStack.Empty());
}

TEST_F(ScriptRun, BreakLeavesOnlyTheInnerLoop) {
  // break at j = 2 leaves only the inner For, and the outer loop goes on to i = 2. Each pass adds
  // only j = 1: "11" then "21".
  Run("Var %s%: String\r\n"
      "For %i% = 1 to 2\r\n"
      "  For %j% = 1 to 3\r\n    if %j% = \"2\" then break\r\n    %s% = %s% + Str(%i%) + Str(%j%)\r\n"
      "  Next\r\n"
      "Next\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("s"), "1121");
}

TEST_F(ScriptRun, LoopWordsWithoutTheirHeads) {
  // Each closing or jumping word used without its opening construct must report an error and end
  // the run, so the X-After line after it is never set.
  for (const char* line : {"Next", "Wend", "Until true", "Loop", "break", "continue", "return"}) {
    Run(std::string(line) + "\r\nX-After: no\r\n");
    EXPECT_NE(errors, "") << line;
    EXPECT_EQ(Field("X-After"), "") << line;
  }
}

TEST_F(ScriptRun, BreakOutsideALoop) {
  // break in a Select/Case block that has no loop around it gets an error naming Select/Case.
  // break in a sub outside any loop gets one naming Return.
  ExpectError("Select Case %x%\r\nbreak\r\nEnd Select\r\n", "Select/Case");
  ExpectError("gosub S\r\nSub S\r\nbreak\r\nEnd Sub\r\n", "Return");
}

TEST_F(ScriptRun, LoopsWithoutTheirEnds) {
  // A While with no Wend is an error naming Wend. For 1 to 0 runs zero times, so the run must
  // search ahead for Next; the search meets a Sub start first and reports that.
  ExpectError("While false\r\n", "Wend");
  ExpectError("For %i% = 1 to 0\r\nSub x\r\nNext\r\nEnd Sub\r\n", "Prozeduranfang");
}

// Leaving a construct gives back the if depth it was entered at, so a
// well-nested script never reaches the nesting limit.
TEST_F(ScriptRun, LeavingLoopsAndSubsRestoresTheIfDepth) {
  // Each of the 40 passes leaves an if open through break, continue, return or goto. Since 40 is
  // more than the limit of 30, any exit that did not give back the if depth would end this run
  // with the nesting error.
  Run("Var %n%: Integer = 0\r\n"
      "For %i% = 1 to 40\r\n  Endless\r\n    if true then\r\n      break\r\n    endif\r\n  Loop\r\n"
      "Next\r\n"
      "For %i% = 1 to 40\r\n  if true then\r\n    continue\r\n  endif\r\nNext\r\n"
      "Var %i%: Integer = 0\r\n"
      "While %i% < 40\r\n  %i% = %i% + 1\r\n  if true then\r\n    continue\r\n  endif\r\nWend\r\n"
      "For %i% = 1 to 40\r\n  gosub Inc\r\nNext\r\n"
      "Var %i%: Integer = 0\r\n"
      ":again\r\n"
      "if %i% < 40 then\r\n  %i% = %i% + 1\r\n  goto again\r\nendif\r\n"
      "X-Done: yes\r\n"
      "Sub Inc\r\n  if true then\r\n    %n% = %n% + 1\r\n    return\r\n  endif\r\nEnd Sub\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Field("X-Done"), "yes");
  EXPECT_EQ(Var("n"), "40");
  EXPECT_EQ(script->IfDepth, 0);
}

// ---------------------------------------------------------------------------
// Subs and jumps

TEST_F(ScriptRun, GosubWithValueAndReferenceParameters) {
  // The value parameter gets 1 + 2 = 3, and the reference parameter writes "6" into %x%. The
  // second call, without parentheses, turns 4 into "8" in %y%, replacing "old". The parameter %a%
  // and the local %tmp% disappear when the sub returns.
  Run("Sub main\r\n"
      "  %y% = \"old\"\r\n"
      "  gosub Calc(1 + 2, %x%)\r\n"
      "  gosub Calc 4, %y%\r\n"
      "End Sub\r\n"
      "Sub Calc(%a%: Integer, Var %b%: String)\r\n"
      "  Var local %tmp%: String = \"local\"\r\n"
      "  %b% = Str(%a% * 2)\r\n"
      "  %a% = 0\r\n"
      "End Sub\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("x"), "6");  // undeclared: made a global String
  EXPECT_EQ(Var("y"), "8");
  EXPECT_EQ(Var("a"), "<none>");
  EXPECT_EQ(Var("tmp"), "<none>");
  EXPECT_TRUE(script->ControlStack.Empty());
}

TEST_F(ScriptRun, GosubErrors) {
  // The checks cover too few and too many arguments, a sub that is not there (named in the error),
  // a gosub without a name, a literal passed to a Var parameter and a parameter without percent
  // signs. The article is shared by every run here, so the last check confirms that no run reached
  // X-After.
  ExpectError("gosub Two(\"x\")\r\nX-After: no\r\nSub Two(%a%, %b%)\r\nEnd Sub\r\n", "Anzahl der Parameter");
  ExpectError("gosub One(1, 2)\r\nSub One(%a%: Integer)\r\nEnd Sub\r\n", "Anzahl der Parameter");
  ExpectError("gosub Missing\r\n", "Missing");
  ExpectError("gosub\r\n", "GoSub");
  ExpectError("gosub Ref(\"text\")\r\nSub Ref(Var %a%)\r\nEnd Sub\r\n", "Variablenname erwartet");
  ExpectError("gosub Bad(1)\r\nSub Bad(a)\r\nEnd Sub\r\n", "Parameterliste");
  EXPECT_EQ(Field("X-After"), "");
}

// Subs nest up to the bound, Sub main included; the call beyond it is refused
// through the error display, so a sub that calls itself cannot run away.
TEST_F(ScriptRun, SubCallsNestUpToTheBound) {
  // The bound counts Sub main too. R(n) nests n calls, so MaxSubDepth - 1 calls plus main fill it
  // exactly. One more call is refused, which leaves %d% one short of the calls. The display's
  // answer lets Sub main go on to X-Back, and the error names the bound.
  const std::string bound = std::to_string(TVQSkript::MaxSubDepth);
  const struct {
    int calls;
    bool refused;
  } cases[] = {{TVQSkript::MaxSubDepth - 1, false}, {TVQSkript::MaxSubDepth, true}};
  for (const auto& c : cases) {
    Run("Sub main\r\n"
        "  Var global %d%: Integer = 0\r\n"
        "  gosub R(" + std::to_string(c.calls) + ")\r\n"
        "  X-Back: yes\r\n"
        "End Sub\r\n"
        "Sub R(%n%: Integer)\r\n"
        "  %d% = %d% + 1\r\n"
        "  if %n% > 1 then gosub R(%n% - 1)\r\n"
        "End Sub\r\n");
    EXPECT_EQ(Var("d"), std::to_string(c.refused ? c.calls - 1 : c.calls));
    EXPECT_EQ(Field("X-Back"), "yes");  // the error display's answer here goes on
    EXPECT_EQ(errors.find("maximale Anzahl (" + bound + ") verschachtelter Sub-Aufrufe") !=
                  std::string::npos,
              c.refused)
        << errors;
  }
  // Recursion with no end hits the same bound, and the error names the sub it happened in.
  ExpectError("Sub main\r\n  gosub R\r\nEnd Sub\r\nSub R\r\n  gosub R\r\nEnd Sub\r\n",
              "beim Aufruf von Sub \"R\"");
}

TEST_F(ScriptRun, ReturnIsOnlyTheBareWord) {
  // A bare return is recognised in any case and with trailing blanks, and it goes straight back to
  // the line after gosub. A return followed by a value is an error that quotes the line.
  Run("gosub S\r\nX-Back: yes\r\nSub S\r\n  RETURN  \r\n  X-Never: x\r\nEnd Sub\r\n");
  EXPECT_EQ(Field("X-Back"), "yes");
  EXPECT_EQ(Field("X-Never"), "");
  ExpectError("gosub S\r\nSub S\r\nreturn 5\r\nEnd Sub\r\n", "return 5");
}

TEST_F(ScriptRun, ReturnInsideALoopIsAnError) {
  // return from inside a While in a sub is refused, and the error names the kind of loop.
  ExpectError("gosub S\r\nSub S\r\nWhile true\r\nreturn\r\nWend\r\nEnd Sub\r\n", "While-Schleife");
}

TEST_F(ScriptRun, GotoForwardBackwardAndOutOfLoops) {
  // goto skips forward past X-Skipped, and a backward goto forms a loop that stops at i = 3.
  // Jumping out of the For at j = 2 must also remove the loop's entry from the control stack,
  // which is checked to be empty.
  Run("Var %i%: Integer = 0\r\n"
      "goto skip\r\nX-Skipped: yes\r\n:skip\r\n"
      ":top\r\n%i% = %i% + 1\r\nif %i% < 3 then goto top\r\n"
      "For %j% = 1 to 5\r\n  if %j% = \"2\" then goto out\r\nNext\r\n:out\r\n"
      "X-Done: yes\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Field("X-Skipped"), "");
  EXPECT_EQ(Var("i"), "3");
  EXPECT_EQ(Var("j"), "2");
  EXPECT_EQ(Field("X-Done"), "yes");
  EXPECT_TRUE(script->ControlStack.Empty());
}

TEST_F(ScriptRun, ForbiddenJumps) {
  // Jumping into a loop's body, or from one sub into another in either direction, is refused. A
  // top-level goto across a whole Sub block is accepted. An unknown label is named in the error
  // with its colon.
  ExpectError("goto inside\r\nFor %i% = 1 to 2\r\n:inside\r\nNext\r\n", "Innere einer Schleife");
  ExpectError("Sub main\r\ngoto other\r\nEnd Sub\r\nSub x\r\n:other\r\nEnd Sub\r\n", "Prozedur verlassen");
  ExpectError("Sub x\r\n:before\r\nEnd Sub\r\nSub main\r\ngoto before\r\nEnd Sub\r\n", "Prozedur verlassen");
  // Jumping over a whole sub stays in the same place.
  Run("goto over\r\nSub x\r\nEnd Sub\r\n:over\r\nX-Over: yes\r\n");
  EXPECT_EQ(Field("X-Over"), "yes") << errors;
  ExpectError("goto nowhere\r\n", ":nowhere");
}

TEST_F(ScriptRun, SubWithoutEndSubInTheFlow) {
  // Running into a Sub header in the top-level flow, with no End Sub for it, is an error that
  // names the sub.
  ExpectError("X-A: 1\r\nSub open\r\nX-B: 2\r\n", "Sub open");
}

// ---------------------------------------------------------------------------
// Declarations and assignments

TEST_F(ScriptRun, VarDeclarations) {
  // Names before one type share it and its initial value, so %a% and %b% are both 3, and ';'
  // separates declarations like ','. An uninitialised Boolean reads as "". Storing -2.9 in an
  // Integer gives -2, which cuts toward zero. An unknown type or a name without percent signs is
  // refused.
  Run("Var %a%, %b%: Integer = 3, %f%: Float = 1.5; %s%: String = \"t\"\r\n"
      "Var global %g%: Boolean\r\n"
      "Var %i%: Integer\r\n%i% = 2.9\r\n"
      "Var %n%: Integer\r\n%n% = -2.9\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("a"), "3");
  EXPECT_EQ(Var("b"), "3");
  EXPECT_EQ(Var("f"), "1.5");
  EXPECT_EQ(Var("s"), "t");
  EXPECT_EQ(Var("g"), "");
  EXPECT_EQ(Var("n"), "-2");
  ExpectError("Var %a%: Number\r\n", "Variablentyp");
  ExpectError("Var a: Integer\r\n", "Variablenname");
}

TEST_F(ScriptRun, TypedAssignments) {
  // Extra text after an Integer value is an error that quotes it, and the variable keeps its
  // uninitialised "". Extra text after a Boolean, and an empty Float value, are refused as well.
  ExpectError("Var %i%: Integer\r\n%i% = 7 junk\r\n", "junk");
  EXPECT_EQ(Var("i"), "");
  ExpectError("Var %b%: Boolean\r\n%b% = true maybe\r\n", "boolsche Variable");
  ExpectError("Var %f%: Float\r\n%f% = \r\n", "Float-Variable");
}

// ---------------------------------------------------------------------------
// Header lines

TEST_F(ScriptRun, HeaderAssignments) {
  // "Subject:" with no value removes the field. Blanks before the colon are allowed, and only one
  // of the blanks after it is dropped, so two blanks become " two blanks". Any header change sets
  // IsChanged.
  Run("X-Test: a\r\nSubject:\r\nX-Spaced  :  two blanks\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Field("X-Test"), "a");
  EXPECT_FALSE(article->Header.HasField("Subject"));
  EXPECT_EQ(Field("X-Spaced"), " two blanks");
  EXPECT_TRUE(script->IsChanged());
}

TEST_F(ScriptRun, LinesThatAreNeitherCommandNorHeader) {
  // An unknown line is quoted in full. One of 50 characters is shown as its first 40 followed by
  // "...". An 8-bit byte in a field name gives an error that names a file.
  ExpectError("two words\r\n", "\"two words\"");
  ExpectError(std::string(50, 'x') + "\r\n", std::string(40, 'x') + "...\"");
  ExpectError("X\xe4Header: value\r\n", "lheader.txt");
}

TEST_F(ScriptRun, UnchangedMessageIsNotChanged) {
  // Assigning a variable does not touch the header, so the message does not count as changed.
  Run("%a% = \"1\"\r\n");
  EXPECT_FALSE(script->IsChanged());
}

// ---------------------------------------------------------------------------
// Functions

TEST_F(ScriptRun, HeaderAndBodyFunctions) {
  Run("%n0% = HeaderName(0)\r\n"
      "%n1% = HeaderName(1)\r\n"
      "%n4% = HeaderName(4)\r\n"
      "%c2% = HeaderContent(2)\r\n"
      "%subj% = Header(\"subject\")\r\n"
      "%none% = Header(\"\")\r\n"
      "%bh% = BodyHeader(\"\")\r\n"
      "%line% = Bodyline(3)\r\n"
      "Var %lines%, %match%, %next%, %none2%: Integer\r\n"
      "%lines% = Bodylines\r\n"
      "%match% = MatchedLines(\"ZEILE|noch\")\r\n"
      "%next% = NextMatchedLine(0, \"noch\")\r\n"
      "%none2% = NextMatchedLine(1, \"^$\")\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("n0"), "");
  EXPECT_EQ(Var("n1"), "From");
  EXPECT_EQ(Var("n4"), "");
  EXPECT_EQ(Var("c2"), "Test");
  EXPECT_EQ(Var("subj"), "Test");
  EXPECT_EQ(Var("none"), "");
  EXPECT_EQ(Var("bh"), "");
  EXPECT_EQ(Var("line"), "eine Zeile mit Text");
  EXPECT_EQ(Var("lines"), "4");
  EXPECT_EQ(Var("match"), "2");
  EXPECT_EQ(Var("next"), "4");
  EXPECT_EQ(Var("none2"), "0");
}

TEST_F(ScriptRun, ListAndAddressFunctions) {
  // The host decides what Version returns, so it is set before the run and put back to Runner
  // afterwards. First and Last split angle-bracket addresses at blanks and plain lists at commas,
  // keeping the blank of " b". CountLines counts 2 for text ending in CRLF, and Filename is the
  // name given to the constructor.
  SetDriverHost(TDriverHost::ConfigProgram);
  Run("%f% = First(\"<a@x> <b@x> <c@x>\")\r\n"
      "%l% = Last(\"<a@x> <b@x> <c@x>\")\r\n"
      "%f2% = First(\"a, b\")\r\n"
      "%l2% = Last(\"a, b\")\r\n"
      "%addr% = Address(Header(\"From\"))\r\n"
      "%name% = Name(Header(\"From\"))\r\n"
      "%first% = FirstName(Header(\"From\"))\r\n"
      "%line% = Line(2, \"a\" + CRLF + \"b\")\r\n"
      "Var %count%: Integer = CountLines(\"a\" + CRLF + \"b\" + CRLF)\r\n"
      "%v% = Version\r\n"
      "%file% = Filename\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Var("f"), "<a@x>");
  EXPECT_EQ(Var("l"), "<c@x>");
  EXPECT_EQ(Var("f2"), "a");
  EXPECT_EQ(Var("l2"), " b");
  EXPECT_EQ(Var("addr"), "max@example.org");
  EXPECT_EQ(Var("name"), "Max Muster");
  EXPECT_EQ(Var("first"), "Max");
  EXPECT_EQ(Var("line"), "b");
  EXPECT_EQ(Var("count"), "2");
  EXPECT_EQ(Var("v"), "4.2.8");
  EXPECT_EQ(Var("file"), "test.msg");
  SetDriverHost(TDriverHost::Runner);
}

TEST_F(ScriptRun, FullTexts) {
  // "Full Header without" leaves out the listed fields, and "Full Body" is the whole body with its
  // CRLFs. An unknown word after Full is an error that quotes it.
  Run("%h% = Full Header without Subject, Newsgroups\r\n"
      "%b% = Full Body\r\n"
      "%x% = Full Nonsense\r\n");
  EXPECT_EQ(Var("h"), "From: Max Muster <max@example.org>\r\n");
  EXPECT_EQ(Var("b"), "Hallo,\r\n\r\neine Zeile mit Text\r\nund noch eine\r\n");
  EXPECT_NE(errors.find("Full Nonsense"), std::string::npos) << errors;
}

TEST_F(ScriptRun, VariableReferences) {
  // An empty script is loaded only so that ParseVarRef has an object to run on. A name is read
  // between percent signs, upper-cased ("A-B"), and removed from the text together with the blank
  // after it. A blank inside the signs makes it no reference: 0 comes back and the text is
  // unchanged. Errors show unknown names upper-cased.
  Load("");
  std::string s = "%A-b% = 1";
  std::string name;
  EXPECT_EQ(script->ParseVarRef(s, name), 2);
  EXPECT_EQ(name, "A-B");
  EXPECT_EQ(s, "= 1");
  s = "%a b%";
  EXPECT_EQ(script->ParseVarRef(s, name), 0);
  EXPECT_EQ(s, "%a b%");
  ExpectError("Var %x%: Integer = %unknown% + 1\r\n", "%UNKNOWN%");
}

// ---------------------------------------------------------------------------
// Includes

TEST_F(ScriptRun, IncludesAreExpandedWhereTheyStand) {
  WriteFile(dir / "x.inc", "X-Inc1: 1\nDo Include \"y.inc\"\nX-Inc3: 3\n");
  WriteFile(dir / "y.inc", "X-Inc2: 2\r\n");
  Run("X-Before: b\r\nDo Include \"x.inc\"\r\nX-After: a\r\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(script->Count(), 5);
  for (const char* f : {"X-Before", "X-Inc1", "X-Inc2", "X-Inc3", "X-After"})
    EXPECT_NE(Field(f), "") << f;
  EXPECT_EQ(script->GetLineNo(2), 1);
  EXPECT_EQ(Reports().size(), 0u);
}

// A sweep reads its script once; the next load still sees an edit that kept
// the size and the modification time, a changed include, and another internal
// charset.
TEST_F(ScriptRun, KeptScriptLinesFollowEditsOfTheFiles) {
  const std::string path = dir / "header.def";
  WriteFile(dir / "x.inc", "X-Inc: 1\r\n");
  WriteFile(path, "X-One: \xC3\xBC\r\nDo Include \"x.inc\"\r\n");
  // Only a file left alone for a moment is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  auto reload = [&] {
    script.reset();
    script = std::make_unique<TVQSkript>("test.msg", article.get(), &settings);
    script->LoadScript(true);
  };
  for (int i = 0; i < 3; ++i) reload();  // read, read and kept, copied
  ASSERT_EQ(script->Count(), 2);
  EXPECT_EQ(script->GetLine(0).Source(), "X-One: \xFC");
  EXPECT_EQ(script->GetLine(1).Source(), "X-Inc: 1");
  EXPECT_EQ(script->GetFileName(1), NativePath(dir / "x.inc"));
  SetInternalCharset("utf-8");
  reload();
  EXPECT_EQ(script->GetLine(0).Source(), "X-One: \xC3\xBC");
  SetInternalCharset("windows-1252");

  struct stat before {};
  // The old times are read before rewriting and then written back with utimensat, so the
  // modification time alone cannot show the edit. The changed include, now two lines, must also be
  // seen: three lines, with the new text.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  WriteFile(path, "X-Two: 2\r\nDo Include \"x.inc\"\r\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  WriteFile(dir / "x.inc", "X-Inc: 2\r\nX-More: 3\r\n");
  reload();
  ASSERT_EQ(script->Count(), 3);
  EXPECT_EQ(script->GetLine(0).Source(), "X-Two: 2");
  EXPECT_EQ(script->GetLine(2).Source(), "X-More: 3");
  EXPECT_EQ(script->GetLineNo(0), 1);
}

TEST_F(ScriptRun, SelfIncludeStopsAtTheDepthLimitWithAnAbortReport) {
  // An include that includes itself stops at depth 20 and leaves one report marked [Abort] that
  // names the depth. Loading still comes back, with two lines.
  WriteFile(dir / "self.inc", "Do Include \"self.inc\"\r\n");
  Load("Do Include \"self.inc\"\r\nX-After: a\r\n");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("[Abort]"), std::string::npos);
  EXPECT_NE(Reports()[0].find("Tiefe=20"), std::string::npos);
  EXPECT_EQ(script->Count(), 2);
}

TEST_F(ScriptRun, IncludesNestAtMostTwentyDeep) {
  // Not the first line: without a depth limit this would never end.
  WriteFile(dir / "deep.inc", "X-Line: x\r\nDo Include \"deep.inc\"\r\n");
  Load("Do Include \"deep.inc\"\r\n");
  EXPECT_EQ(script->Count(), 21);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("[Abort]"), std::string::npos);
}

TEST_F(ScriptRun, RecursiveIncludesDoNotFanOut) {
  // Each level includes itself twice, so without a guard the lines would double at every level.
  // The test only bounds the count below 100 and expects a single report.
  WriteFile(dir / "two.inc", "Do Include \"two.inc\"\r\nX-Line: x\r\nDo Include \"two.inc\"\r\n");
  Load("Do Include \"two.inc\"\r\nDo Include \"two.inc\"\r\n");
  EXPECT_LT(script->Count(), 100);
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(ScriptRun, IncludeFailures) {
  // A Do Include without a name throws EAbort. Two [Fehler] reports are left, because the error
  // display reloads the script and meets the line again. They are removed, so the next part counts
  // only its own report.
  testing::internal::CaptureStderr();
  EXPECT_THROW(Load("Do Include\r\n"), EAbort);
  errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Do Include"), std::string::npos);
  // The display reloads the script, which meets the same line again.
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_NE(Reports()[0].find("[Fehler]"), std::string::npos);
  EXPECT_NE(Reports()[1].find("[Fehler]"), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename().string().rfind("VQ-", 0) == 0) fs::remove(e.path());

  EXPECT_ANY_THROW(Load("Do Include \"missing.inc\"\r\n"));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("[EXCEPTION]"), std::string::npos);
  EXPECT_NE(Reports()[0].find("missing.inc"), std::string::npos);
}

TEST_F(ScriptRun, IncludeNamesPutTogetherStayInTheirFolder) {
  // FilePath is a folder of its own, so that climbing out stays in the test's.
  fs::create_directories(dir / "files/sig-");
  settings.FilePath = dir / "files/";
  settings.HeaderDef = "../header.def";
  WriteFile(dir / "files/inside.inc", "X-Inside: 1\r\n");
  WriteFile(dir / "outside.inc", "X-Outside: 1\r\n");
  struct Case {
    std::string include;  // the argument of Do Include
    std::string value;    // the message's X-Inc
    const char* field;    // the field the include sets; null: refused
  } cases[] = {
      {"\"sig-\" + Header(\"X-Inc\") + \".inc\"", "/../inside", "X-Inside"},
      {"\"sig-\" + Header(\"X-Inc\") + \".inc\"", "/../../outside", nullptr},
      {"Header(\"X-Inc\")", "sig-/./../../outside.inc", nullptr},
      {"Header(\"X-Inc\")", "..\\outside.inc", nullptr},
      {"Header(\"X-Inc\")", dir / "outside.inc", "X-Outside"},  // absolute: as written
      {"\"../outside.inc\"", "", "X-Outside"},                   // a constant: as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include + " with " + c.value);
    // Each case starts with no reports and with the message reloaded, with X-Inc put in front of
    // its fields.
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("VQ-", 0) == 0) fs::remove(e.path());
    article->LoadFromString("X-Inc: " + c.value + "\r\n" + kMessage);
    if (c.field == nullptr) {
      EXPECT_ANY_THROW(Load("Do Include " + c.include + "\r\n"));
      ASSERT_EQ(Reports().size(), 1u);
      EXPECT_NE(Reports()[0].find("[EXCEPTION]"), std::string::npos);
      EXPECT_NE(Reports()[0].find("outside"), std::string::npos);
      continue;
    }
    Run("Do Include " + c.include + "\r\n");
    EXPECT_EQ(Field(c.field), "1");
    EXPECT_EQ(Reports().size(), 0u);
  }
}

// ---------------------------------------------------------------------------
// Trace

TEST_F(ScriptRun, TraceHoldsTheLastLineBegun) {
  settings.doDebugOutput = 1;
  Run("X-A: 1\r\nif false then\r\n  X-Skipped: x\r\nendif\r\n");
  const std::string trace = ReadFile(dir / "VQDebug.txt");
  EXPECT_NE(trace.find("[Interprete Line]"), std::string::npos);
  EXPECT_NE(trace.find("Filename=test.msg"), std::string::npos);
  EXPECT_NE(trace.find("Line#=4"), std::string::npos);
  EXPECT_NE(trace.find("Line=endif"), std::string::npos);
}

TEST_F(ScriptRun, AnUnwritableTraceGivesOneReport) {
  settings.doDebugOutput = 1;
  // A folder with the trace file's name makes opening it fail. The run still finishes (X-C is
  // set), and three lines leave only one report, not one per line.
  fs::create_directory(dir / "VQDebug.txt");
  Run("X-A: 1\r\nX-B: 2\r\nX-C: 3\r\n");
  EXPECT_EQ(Field("X-C"), "3");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("Reason=Open File: \"VQDebug.txt\""), std::string::npos);
}

// ---------------------------------------------------------------------------
// Step hook

namespace {
// The hook is a plain function, so the count lives in a global. CountSteps answers true for the
// first 100 steps and false from the 101st, which ends the run.
int gSteps = 0;
bool CountSteps() { return ++gSteps <= 100; }
}  // namespace

TEST_F(ScriptRun, TheStepHookEndsEndlessRuns) {
  // Neither script would end on its own, or in reasonable time. A count above 100 shows that the
  // hook was asked each step and that its false answer ended the loop, both the Endless block and
  // the one-line For with a billion steps.
  gSteps = 0;
  SetScriptStepHook(CountSteps);
  Run("Endless\r\n%a% = \"1\"\r\nLoop\r\n");
  EXPECT_GT(gSteps, 100) << errors;
  gSteps = 0;
  Run("For %i% = 1 to 1000000000 do %a% = %i%\r\n");
  EXPECT_GT(gSteps, 100);
}

// ---------------------------------------------------------------------------
// Questions, profiles and direct calls

namespace {
// Answers every box with one button and every input box with one text.
class TAnsweringPrompter : public TPrompter {
public:
  // Every MessageBox is answered No unless a test changes button. InputBox records
  // "title|prompt|preset". When inputOk is false the value is left as it came and false is
  // returned, so the script keeps its preset.
  int button = id::No;
  bool inputOk = true;
  std::string input;
  std::vector<std::string> asked;
  int MessageBox(const std::string& text, const std::string&, unsigned) override {
    asked.push_back(text);
    return button;
  }
  bool InputBox(const std::string& title, const std::string& prompt, std::string& value) override {
    asked.push_back(title + "|" + prompt + "|" + value);
    if (inputOk) value = input;
    return inputOk;
  }
};

// Setting the global prompter on construction and clearing it on destruction keeps a fake prompter
// from outliving its test, even when an ASSERT leaves the test early.
struct PrompterScope {
  explicit PrompterScope(TPrompter* p) { SetPrompter(p); }
  ~PrompterScope() { SetPrompter(nullptr); }
};
}  // namespace

// A missing script leads to one question that names the file. Answering No creates nothing.
// Answering Yes on the next load creates the file, which then loads with zero lines.
TEST_F(ScriptRun, AMissingScriptIsOfferedAsAnEmptyFile) {
  TAnsweringPrompter prompter;
  PrompterScope scope(&prompter);
  settings.HeaderDef = "missing.def";
  script = std::make_unique<TVQSkript>("test.msg", article.get(), &settings);
  script->LoadScript(true);
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_NE(prompter.asked[0].find("missing.def"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "missing.def"));
  prompter.button = id::Yes;
  script->LoadScript(true);
  EXPECT_TRUE(fs::exists(dir / "missing.def"));
  EXPECT_EQ(script->Count(), 0);
}

TEST_F(ScriptRun, CopyIfRunsCopyifDefFromTheProgramDirectory) {
  // FilePath points to a folder that is not there, so Copyif.def can only come from the program
  // directory. CopyIf is set before LoadScript, and the empty file name goes to the constructor.
  WriteFile(dir / "Copyif.def", "X-CopyIf: yes\r\n");
  settings.FilePath = "/nonexistent/";
  THamsterSession hamster;
  TCopyIfRun copyIf(hamster);
  script = std::make_unique<TVQSkript>("", article.get(), &settings);
  script->CopyIf = &copyIf;
  script->LoadScript(true);
  Main();
  EXPECT_EQ(Field("X-CopyIf"), "yes");
}

TEST_F(ScriptRun, ResetReloadsAProfileThatOptionsChanged) {
  // The profile stores SetLines=0 while the settings hold true. A load with no changed options
  // leaves the settings alone. After options are marked changed, LoadScript reads the profile
  // again, takes its 0 and empties the list.
  WriteFile(dir / "Tidelarn.ini", "[News]\r\nSetLines=0\r\nFilePath=" + dir.Path() + "/\r\n");
  settings.IniFileName = dir / "Tidelarn.ini";
  settings.Section = "News";
  settings.SetLines = true;
  Load("X-A: 1\r\n");
  EXPECT_TRUE(settings.SetLines);  // nothing changed: no reload
  script->ChangedOptions = {"setlines"};
  script->ChangedOptionValues = {"1"};
  script->LoadScript(true);
  EXPECT_FALSE(settings.SetLines);
  EXPECT_TRUE(script->ChangedOptions.empty());
}

TEST_F(ScriptRun, InputAndReadIniStr) {
  // An Input with empty title and prompt gets default texts, shown with the preset; the prompter's
  // answer is what the script receives. ReadIniStr on a missing file gives the default. A bare ini
  // name is read and written in the settings folder, never in the working folder.
  SetDriverHost(TDriverHost::ConfigProgram);
  TAnsweringPrompter prompter;
  PrompterScope scope(&prompter);
  prompter.input = "typed";
  WriteFile(dir / "x.ini", "[S]\r\nKey=stored\r\n");
  Run("%a% = Input(\"\", \"\", \"preset\")\r\n"
      "%r% = ReadIniStr(\"" + dir.Path() + "/x.ini\", \"S\", \"Key\", \"def\")\r\n"
      "%m% = ReadIniStr(\"" + dir.Path() + "/none.ini\", \"S\", \"Key\", \"def\")\r\n"
      // A bare name is the settings folder's file, whatever the working folder.
      "Do Write IniStr \"bare.ini\", \"S\", \"Key\", \"written\"\r\n"
      "%b% = ReadIniStr(\"bare.ini\", \"S\", \"Key\", \"def\")\r\n"
      "%n% = ReadIniStr(\"nowhere.ini\", \"S\", \"Key\", \"def\")\r\n");
  EXPECT_EQ(Var("b"), "written");
  EXPECT_EQ(Var("n"), "def");
  EXPECT_FALSE(fs::exists("bare.ini"));
  EXPECT_EQ(Var("a"), "typed");
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0], "Tidelarn V4.2.8|Bitte eingeben:|preset");
  EXPECT_EQ(Var("r"), "stored");
  EXPECT_EQ(Var("m"), "def");
  prompter.inputOk = false;
  Run("%a% = Input(\"T\", \"P\", \"preset\")\r\n");
  EXPECT_EQ(Var("a"), "preset");
  SetDriverHost(TDriverHost::Runner);
}

TEST_F(ScriptRun, TheRunnerShowsItsOwnVersion) {
  // Under the Runner host both Version and the input box title show the runner's own version,
  // unlike the ConfigProgram host above.
  SetDriverHost(TDriverHost::Runner);
  TAnsweringPrompter prompter;
  PrompterScope scope(&prompter);
  Run("%v% = Version\r\n%a% = Input(\"\", \"P\", \"x\")\r\n");
  EXPECT_EQ(Var("v"), "4.2.1");
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0], "Tidelarn V4.2.1|P|x");
}

namespace {

// The fields of a header from field Skip on, as a reader takes them from the
// written lines, their values decoded into UTF-8. Every line must be a field
// under a name of printable ASCII or a continuation, and a line with an
// encoded word at most 76 characters long.
std::vector<std::pair<std::string, std::string>> ReadBack(const THeader& header, size_t skip) {
  // The header's lines are joined and split again, so each physical line is judged on its own. A
  // line that starts with a blank or a tab continues the last field, blank included. A name is the
  // text before the first colon, must not be empty, and must have only bytes from 33 to 126; one
  // blank after the colon is dropped.
  std::vector<std::pair<std::string, std::string>> fields;
  for (const std::string& line : SplitLines(JoinLines(header.Lines()))) {
    if (line.find("=?") != std::string::npos) {
      EXPECT_LE(line.size(), 76u) << line;
    }
    if ((line.starts_with(' ') || line.starts_with('\t')) && !fields.empty()) {
      fields.back().second += line;
      continue;
    }
    const size_t colon = line.find(':');
    bool named = colon != 0 && colon != std::string::npos;
    for (size_t i = 0; named && i < colon; ++i)
      named = static_cast<unsigned char>(line[i]) > 32 && static_cast<unsigned char>(line[i]) < 127;
    EXPECT_TRUE(named) << line;
    if (!named) continue;
    const size_t start = colon + 1 < line.size() && line[colon + 1] == ' ' ? colon + 2 : colon + 1;
    fields.emplace_back(line.substr(0, colon), line.substr(start));
  }
  TCharsets charsets(InternalCharsetName(), "");
  const int utf8 = GetCSInfos().IndexOf("utf-8");
  for (auto& field : fields) field.second = DecodeStoredHeader(charsets, field.second, utf8);
  // std::min keeps a skip larger than the field count from running past the end of the vector.
  fields.erase(fields.begin(), fields.begin() + std::ptrdiff_t(std::min(skip, fields.size())));
  return fields;
}

}  // namespace

// Each row assigns one text to the test message as it was loaded.
TEST_F(ScriptRun, HeaderValuesAreFoldedEncodedAndAppended) {
  // The article is rebuilt under windows-1252 so that the byte values in the rows are read in that
  // charset. Then chooses what follows the assignment: a run of Optimize, or the subject fix.
  SetInternalCharset("windows-1252");
  article = std::make_unique<TArtikel>(InternalCharsetName(), "", "");
  enum Then { None, Optimize, FixSubject };  // "Do Optimize MIMEHeader", the subject fix
  const struct {
    const char* text;
    bool append;
    std::vector<std::string> header;  // the whole header after the assignment
    Then then = None;
  } rows[] = {
      {"X-Multi: a\r\nb\r\n\r\n\tc\r\nY-Own: d\r\n", false,
       {"From: Max Muster <max@example.org>", "Subject: Test", "Newsgroups: de.test",
        "X-Multi: a\r\n b\r\n\tc\r\nY-Own: d"}},
      {"Subject: second", true,
       {"From: Max Muster <max@example.org>", "Subject: Test", "Subject: second",
        "Newsgroups: de.test"}},
      {"X-New: appended", true,
       {"From: Max Muster <max@example.org>", "Subject: Test", "Newsgroups: de.test",
        "X-New: appended"}},
      // Every line is encoded as a field of its own (or as the continuation of
      // one), so no line break lands inside an encoded word.
      {"X-A: Gr\xFC\xDF" "e\r\nX-B: plain\r\nTo: J\xF6rg <j@example.org>\r\nGr\xFC\xDF" "e", false,
       {"From: Max Muster <max@example.org>", "Subject: Test", "Newsgroups: de.test",
        "X-A: =?windows-1252?Q?Gr=FC=DFe?=\r\nX-B: plain\r\n"
        "To: =?windows-1252?Q?J=F6rg?= <j@example.org>\r\n =?windows-1252?Q?Gr=FC=DFe?="}},
      {"Subject: Gr\xFC\xDF" "e\r\nX-B: plain", false,
       {"From: Max Muster <max@example.org>", "Subject: =?windows-1252?Q?Gr=FC=DFe?=\r\nX-B: plain",
        "Newsgroups: de.test"}},
      {"X-A: Gr\xFC\xDF" "e", true,
       {"From: Max Muster <max@example.org>", "Subject: Test", "Newsgroups: de.test",
        "X-A: =?windows-1252?Q?Gr=FC=DFe?="}},
      // Re-encoding takes each field of the block on its own; a folded field
      // is still unfolded into one line.
      {"X-A: Gr\xFC\xDF" "e\r\nX-B: Gr\xFC\xDF" "e\r\nweiter", false,
       {"From: Max Muster <max@example.org>", "Subject: Test", "Newsgroups: de.test",
        "X-A: =?windows-1252?Q?Gr=FC=DFe?=\r\nX-B: =?windows-1252?Q?Gr=FC=DFe?= weiter"},
       Optimize},
      // The subject fix corrects the block's first field only.
      {"Subject: Re: Re: Gr\xFC\xDF" "e\r\nX-B: plain", true,
       {"From: Max Muster <max@example.org>", "Subject: Test",
        "Subject: Re: =?windows-1252?Q?Gr=FC=DFe?=\r\nX-B: plain", "Newsgroups: de.test"},
       FixSubject},
  };
  // Every row starts from the message as loaded, with a new script. For the Optimize row, Main
  // runs after the assignment. DelDoubleRe is written on every row, so the FixSubject row cannot
  // leave it on for a later one.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    article->LoadFromString(kMessage);
    Load(row.then == Optimize ? "Sub main\r\n  Do Optimize MIMEHeader\r\nEnd Sub\r\n" : "");
    script->AssignHeader(row.text, true, row.append);
    if (row.then == Optimize) Main();
    settings.DelDoubleRe = row.then == FixSubject;
    if (row.then == FixSubject) script->FixSubjectAndReferences();
    EXPECT_EQ(article->Header.Lines(), row.header);
  }

  // Each row is a header text in UTF-8, assigned by a script under both
  // internal charsets (rows windows-1252 cannot hold under utf-8 only), set
  // and appended, and the fields that a reader then finds besides those of the
  // test message. A "message" row puts the text into a message file instead,
  // raw and as encoded words, and runs the automatic corrections over it.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Six greetings with the first blank removed are much longer than one 76-character encoded line,
  // so the value has to be folded over several lines.
  const std::string long8Bit = [] {
    std::string s;
    for (int i = 0; i < 6; ++i) s += " Grüße aus Köln";
    return s.substr(1);
  }();
  const struct {
    std::string text;
    Fields fields;
    bool latin = true;     // windows-1252 holds the text
    bool message = false;  // the text goes into a message file
    const char* charset = "utf-8";  // a usual charset of its encoded words besides these
  } values[] = {
      {"X-Test: erste Zeile\r\n\tGrüße aus Köln", {{"X-Test", "erste Zeile\tGrüße aus Köln"}}},
      {"X-Test: erste Zeile\r\n  Grüße aus Köln", {{"X-Test", "erste Zeile  Grüße aus Köln"}}},
      {"X-Test: Grüße\r\n \taus Köln\r\n\tund Bonn", {{"X-Test", "Grüße \taus Köln\tund Bonn"}}},
      {"X-Test: erste\r\n\tzweite\r\n dritte", {{"X-Test", "erste\tzweite dritte"}}},
      {"To: Max <max@example.org>,\r\n\tJörg <j@example.org>",
       {{"To", "Max <max@example.org>,\tJörg <j@example.org>"}}},
      // No name a field can have before the colon: continuations.
      {"X-Test: eins\r\nFöö: bar", {{"X-Test", "eins Föö: bar"}}},
      {"X-Test: eins\r\n: leer", {{"X-Test", "eins : leer"}}},
      {"X-Test: eins\r\nFoo bar: x", {{"X-Test", "eins Foo bar: x"}}},
      {"X-Test: eins\r\n::: x", {{"X-Test", "eins ::: x"}}},
      {"X-Test: eins\r\nz : b", {{"X-Test", "eins z : b"}}},
      {"X-Test: a\r\nx€uro: b", {{"X-Test", "a x€uro: b"}}},
      {"X-Test: über\r\n€uro: b\r\nX-Var: c", {{"X-Test", "über €uro: b"}, {"X-Var", "c"}}},
      {"X-Test: eins\r\n \t \r\nzwei", {{"X-Test", "eins zwei"}}},
      {"X-Test: kurz\r\n\t" + long8Bit, {{"X-Test", "kurz\t" + long8Bit}}},
      // Two encoded words in a row: the blanks between them are the value's.
      {"X-Test: Grüße\r\ndéjà", {{"X-Test", "Grüße déjà"}}},
      {"X-Test: Grüße  \r\n\t déjà vu", {{"X-Test", "Grüße  \t déjà vu"}}},
      {"X-Test: a\r\nX-B: Grüße\r\n déjà", {{"X-Test", "a"}, {"X-B", "Grüße déjà"}}},
      {"To: Jörg <j@example.org>,\r\n Änne <a@example.org>",
       {{"To", "Jörg <j@example.org>, Änne <a@example.org>"}}},
      // Line lengths count the continuation's own blanks.
      {"X-Test: kurz\r\n            Grüße aus Köln, Grüße aus Bonn, Grüße aus Berlin",
       {{"X-Test", "kurz            Grüße aus Köln, Grüße aus Bonn, Grüße aus Berlin"}}},
      {"To: Jürgen Müller <jm@example.org>, Jörg Schäfer <js@example.org>, Änne Kühn "
       "<ak@example.org>",
       {{"To", "Jürgen Müller <jm@example.org>, Jörg Schäfer <js@example.org>, Änne Kühn "
               "<ak@example.org>"}}},
      // No allowed charset holds these: UTF-8 words, never "?".
      {"X-Test: Привет, мир! Как дела?", {{"X-Test", "Привет, мир! Как дела?"}}, false},
      {"X-Test: Καλημέρα κόσμε\r\n Γειά σου", {{"X-Test", "Καλημέρα κόσμε Γειά σου"}}, false},
      {"X-Test: Zażółć gęślą jaźń", {{"X-Test", "Zażółć gęślą jaźń"}}, false},
      {"X-Test: こんにちは世界、今日はとても良い天気ですね。明日も晴れるでしょうか。",
       {{"X-Test", "こんにちは世界、今日はとても良い天気ですね。明日も晴れるでしょうか。"}}, false},
      {"To: 王小明 <wang@example.cn>, 안녕하세요 <kim@example.kr>",
       {{"To", "王小明 <wang@example.cn>, 안녕하세요 <kim@example.kr>"}}, false},
      {"X-Test: Grüße 😀 aus Köln", {{"X-Test", "Grüße 😀 aus Köln"}}, false},
      // Through the corrections of a message, raw and encoded.
      {"Grüße aus Köln", {}, true, true},
      {"Привет, мир! Как дела?", {}, false, true, "koi8-r"},
      {"Привет, мир! Как дела?", {}, false, true, "windows-1251"},
      {"Καλημέρα κόσμε", {}, false, true, "iso-8859-7"},
      {"Zażółć gęślą jaźń", {}, false, true, "iso-8859-2"},
      {"日本語のテキストです", {}, false, true},
      {"你好，世界", {}, false, true},
      {"안녕하세요 세계", {}, false, true},
      {"Grüße 😀 aus Köln", {}, false, true},
  };
  // Only iso-8859-1 is allowed for header words here. Under windows-1252, rows that charset cannot
  // hold are skipped, except message rows, which bring their own bytes.
  const int utf8Index = GetCSInfos().IndexOf("utf-8");
  const int cp1252Index = GetCSInfos().IndexOf("windows-1252");
  settings.HeaderCharsets = "iso-8859-1";
  for (const char* internal : {"windows-1252", "utf-8"}) {
    SetInternalCharset(internal);
    const bool utf8 = std::string_view(internal) == "utf-8";
    for (const auto& row : values) {
      if (!row.latin && !utf8 && !row.message) continue;
      if (row.message) {
        for (const bool encoded : {false, true}) {
          // Each message row is tried raw and as encoded words, in UTF-8, in windows-1252 and in
          // the row's usual charset. Raw bytes without any charset are tried in the first two
          // only, and a charset that cannot hold the text is skipped.
          for (const int raw : {utf8Index, cp1252Index, GetCSInfos().IndexOf(row.charset)}) {
            // 8-bit text without a charset is UTF-8 or windows-1252.
            if (!encoded && raw != utf8Index && raw != cp1252Index) continue;
            bool lossy = false;
            const std::string bytes = ConvertByIndex(row.text, utf8Index, raw, lossy);
            if (lossy) continue;
            SCOPED_TRACE(std::string(internal) + (encoded ? " encoded " : " raw ") +
                         GetCSInfos().Items(raw)->Name + " " + row.text);
            // Encoded: words of a few whole characters, one a line.
            std::string value = encoded ? "" : bytes;
            // Words hold up to five whole characters. end advances past UTF-8 continuation bytes
            // (top bits 10), so no character is split between two words. Each word is base64 in
            // the raw charset, on a line of its own after CRLF and a blank.
            for (size_t i = 0; encoded && i < row.text.size();) {
              size_t end = i;
              for (int chars = 0; chars < 5 && end < row.text.size(); ++chars)
                do ++end; while (end < row.text.size() && (row.text[end] & 0xC0) == 0x80);
              bool chunkLossy = false;
              const std::string chunk = ConvertByIndex(row.text.substr(i, end - i), utf8Index, raw, chunkLossy);
              if (!value.empty()) value += "\r\n ";
              value += "=?" + GetCSInfos().Items(raw)->MimeName + "?B?" + EncodeBase64(chunk) + "?=";
              i = end;
            }
            // Corrections are switched on only around KorrigiereArtikel and off straight after, so
            // the set and append rows later run without them. The article is rebuilt with the
            // allowed charsets before the three fields are loaded.
            settings.AutoFunctions = settings.CheckMIMEHeaders = settings.DelDoubleRe = true;
            settings.CheckReplaceSubject8Bits = true;
            article = std::make_unique<TArtikel>(InternalCharsetName(), "", settings.HeaderCharsets);
            article->LoadFromString("Subject: Re: Re: " + value + "\r\nX-Test: " + value +
                                    "\r\nTo: " + value + " <a@example.org>\r\n\r\nText\r\n");
            Load("");
            KorrigiereArtikel(*script, settings, *article);
            settings.AutoFunctions = settings.CheckMIMEHeaders = settings.DelDoubleRe = false;
            settings.CheckReplaceSubject8Bits = false;
            // After correcting, "Re: Re: " has become "Re: ", and every field decodes back to the
            // original text.
            const Fields expected = {{"Subject", "Re: " + row.text},
                                     {"X-Test", row.text},
                                     {"To", row.text + " <a@example.org>"}};
            EXPECT_EQ(ReadBack(article->Header, 0), expected);
            // Raw text is encoded from what it is, into the same words
            // whatever it came as.
            for (const std::string& line : article->Header.Lines())
              EXPECT_EQ(AsciiPrefixLength(line), line.size()) << line;
            // Text that iso-8859-1 can hold is always rewritten into the same Q-encoded word,
            // whatever it arrived as. Encoded words the allowed charsets cannot hold are kept
            // exactly as they came.
            if (row.latin) {
              EXPECT_EQ(article->Header.Get(1), "X-Test: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=");
            } else if (encoded) {
              // Words the allowed charsets cannot replace keep theirs.
              EXPECT_EQ(article->Header.Get(1), "X-Test: " + value);
            }
            // A new thread's subject keeps what has no ASCII spelling.
            if (!row.latin) {
              // A subject without "Re:" goes through the corrections again, and a text with no
              // ASCII form must come out unchanged.
              article->LoadFromString("Subject: " + value + "\r\n\r\nText\r\n");
              KorrigiereArtikel(*script, settings, *article);
              EXPECT_EQ(ReadBack(article->Header, 0), (Fields{{"Subject", row.text}}));
            }
          }
        }
        continue;
      }
      for (const bool append : {false, true}) {
        SCOPED_TRACE(std::string(internal) + (append ? " append " : " set ") + row.text);
        article = std::make_unique<TArtikel>(InternalCharsetName(), "", settings.HeaderCharsets);
        article->LoadFromString(kMessage);
        Load("");
        // The row is written in UTF-8 and converted into the internal charset before it is
        // assigned. The test message's own three fields are skipped when reading back.
        script->AssignHeader(FromUtf8(row.text), true, append);
        EXPECT_EQ(ReadBack(article->Header, 3), row.fields);
      }
    }
    // The value of a script variable, through Set H, byte for byte.
    Run("%v% = \"erste Zeile\" + CRLF + Chr(9) + \"Grüße aus Köln\" + CRLF + \"X-After: ok\"\r\n"
        "Set H X-Test: %v%\r\n");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(article->Header.Lines().back(),
              "X-Test: erste Zeile\r\n\t=?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\nX-After: ok");
    // A header block, read from the script file as its author saved it.
    article->LoadFromString(kMessage);
    // A Set Header block runs until "end". Its unnamed line "déjà" continues X-Test, and "z : b"
    // stays one value because a name cannot contain a blank.
    Run("Set Header\r\nX-Test: Grüße\r\ndéjà\r\nX-B: z : b\r\nend\r\n");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(ReadBack(article->Header, 3), (Fields{{"X-Test", "Grüße déjà"}, {"X-B", "z : b"}}));
    // A field name with an 8-bit byte is refused, naming the whole character.
    for (const auto& [line, shown] : {std::pair<const char*, const char*>{"€uro: b\r\n", "€"},
                                      {"X-Gruß: Straße\r\n", "ß"},
                                      {"X-😀: a\r\n", "😀"}}) {
      // The emoji row is left out under windows-1252, which cannot hold it; the other names must
      // be refused with the whole character shown.
      if (!utf8 && std::string_view(shown) == "😀") continue;  // windows-1252 has no such character
      ExpectError(FromUtf8(line), std::string("Zeichen \"") + shown + "\" in Headerbezeichnung");
    }
  }
  SetInternalCharset("");
}

// Thousands of random header values, the same ones each run: whatever the
// text, every line written is a field or a continuation, no line with an
// encoded word is longer than 76 characters, and a reader gets back the
// fields the text gives (a line is a field of its own only under a name of
// printable ASCII before its colon, any other line continues the one before).
TEST_F(ScriptRun, RandomHeaderValuesReadBackAsGiven) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The pieces mix 8-bit words, colons, equals signs, tabs and line breaks, some followed by a
  // blank or a new field name, so that a random value can produce every kind of line ReadBack
  // tells apart.
  const std::vector<std::string> latinPieces = {
      "a", "Wort", "Donaudampfschiff", "Grüße", "ä", "€", "déjà", "ß", "Öl", ":", ": ", "z : ",
      "X-V: ", "Föö: ", "x€uro: ", "=", "_", "(", ")", "\"", ",", "<a@b.example>", "\t", "\r\n",
      "\r\n ", "\r\n\t", "\r\n  ", "\r\nX-W: ", "«»", "½"};
  const std::vector<std::string> otherPieces = {"Привет", "日本語", "😀", "Ωμέγα", "안녕", "Zażółć"};
  // The model follows the test's rule for lines. The first line is the value. Lines of blanks only
  // are dropped. A line starting with a blank is appended as it is. Any other line without a
  // printable-ASCII name before ": " is appended after one blank, and one with such a name starts
  // a new field.
  auto model = [](const std::string& name, const std::string& value) {
    Fields fields = {{name, ""}};
    bool first = true;
    for (const std::string& line : SplitLines(value)) {
      std::string& current = fields.back().second;
      const size_t colon = line.find(':');
      bool named = line.find(": ") != std::string::npos && colon > 0;
      for (size_t i = 0; named && i < colon; ++i)
        named = static_cast<unsigned char>(line[i]) > 32 && static_cast<unsigned char>(line[i]) < 127;
      if (first) current = line;
      else if (line.find_first_not_of(" \t") == std::string::npos) continue;
      else if (line[0] == ' ' || line[0] == '\t') current += line;
      else if (!named) current += " " + line;
      else fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      first = false;
    }
    return fields;
  };
  settings.HeaderCharsets = "iso-8859-1,iso-8859-15";
  // A fixed seed gives the same 2500 values on every run, so a failure can be repeated.
  std::mt19937 random(20261212);
  for (const char* internal : {"windows-1252", "utf-8"}) {
    SetInternalCharset(internal);
    std::vector<std::string> pieces = latinPieces;
    if (std::string_view(internal) == "utf-8") pieces.insert(pieces.end(), otherPieces.begin(), otherPieces.end());
    article = std::make_unique<TArtikel>(InternalCharsetName(), "", settings.HeaderCharsets);
    Load("");
    for (int n = 0; n < 2500; ++n) {
      const std::string name = std::vector<std::string>{"X-Test", "To", "Cc", "X-Subject"}[random() % 4];
      // The first piece is taken from the first four entries, all of them non-empty words, so the
      // value never starts empty.
      std::string value = pieces[random() % 4];  // a word: the value is never empty
      // Up to 23 more pieces follow. run counts the pieces since the last blank, and after three a
      // blank of one or two spaces is forced, which keeps any unbroken stretch short enough to fit
      // one line.
      for (size_t count = random() % 24, run = 1; count > 0; --count) {
        // Runs without a blank stay short enough to fit a line.
        if (run >= 3 || random() % 2) {
          value += std::string(random() % 3 ? 1 : 2, ' ');
          run = 0;
        }
        value += pieces[random() % pieces.size()];
        ++run;
      }
      const bool append = random() % 2;
      SCOPED_TRACE(std::string(internal) + (append ? " append " : " set ") + name + ": " + value);
      article->LoadFromString(kMessage);
      script->AssignHeader(FromUtf8(name + ": " + value), true, append);
      // An ASSERT stops at the first value that does not read back, rather than piling up
      // thousands of failures.
      ASSERT_EQ(ReadBack(article->Header, 3), model(name, value));
    }
  }
  SetInternalCharset("windows-1252");
}

// ---------------------------------------------------------------------------
// The user's choices after an error or a debug stop

namespace {
// Answers are given in order of display; once they are used up each display is answered End.
// onShow lets a test act while a display is shown, for example to edit the script file.
class TChoosingPrompter : public THeadlessPrompter {
public:
  std::vector<int> answers;  // taken in turn; End when used up
  std::vector<TErrorDisplay> shown;
  std::function<void()> onShow;
  int ShowErrorOrDebug(TErrorDisplay& display) override {
    shown.push_back(display);
    if (onShow) onShow();
    if (shown.size() > answers.size()) return ErrorChoice::End;
    return answers[shown.size() - 1];
  }
};
}  // namespace

TEST_F(ScriptRun, ContinueRunsTheNextLineEndStops) {
  TChoosingPrompter prompter;
  PrompterScope scope(&prompter);
  prompter.answers = {ErrorChoice::Continue};
  Run("X-A: 1\r\nnot a _\r\ncommand\r\nX-B: 2\r\nbad again\r\nX-C: 3\r\n");
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.shown[0].lineNo, 2);
  EXPECT_NE(prompter.shown[0].errorMsg.find("not a command"), std::string::npos);
  EXPECT_EQ(Field("X-B"), "2");  // after the joined lines
  EXPECT_EQ(Field("X-C"), "");   // the second error was answered with End
  EXPECT_EQ(script->RunState, RunStates::Ended);
}

TEST_F(ScriptRun, RetryRunsTheEditedLineAgain) {
  TChoosingPrompter prompter;
  PrompterScope scope(&prompter);
  prompter.answers = {ErrorChoice::Retry};
  prompter.onShow = [&] { WriteFile(dir / "header.def", "X-A: 1\r\nX-Fixed: yes\r\nX-B: 2\r\n"); };
  Run("X-A: 1\r\nbroken line\r\nX-B: 2\r\n");
  EXPECT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(Field("X-Fixed"), "yes");
  EXPECT_EQ(Field("X-B"), "2");
}

TEST_F(ScriptRun, StopSingleStepsUntilContinue) {
  TChoosingPrompter prompter;
  PrompterScope scope(&prompter);
  prompter.answers = {ErrorChoice::NextLine, ErrorChoice::NextLine, ErrorChoice::Continue};
  Run("X-A: 1\r\nstop\r\nX-B: 2\r\nX-C: 3\r\nX-D: 4\r\nX-E: 5\r\n");
  ASSERT_EQ(prompter.shown.size(), 3u);
  for (const TErrorDisplay& d : prompter.shown) EXPECT_EQ(d.errorMsg, "");
  EXPECT_EQ(prompter.shown[0].lineNo, 2);
  EXPECT_EQ(prompter.shown[1].lineNo, 3);
  EXPECT_EQ(prompter.shown[2].lineNo, 4);
  EXPECT_EQ(Field("X-E"), "5");
  EXPECT_EQ(script->RunState, RunStates::Running);
}

TEST_F(ScriptRun, AnErrorInsideASubCanBeSkipped) {
  TChoosingPrompter prompter;
  PrompterScope scope(&prompter);
  prompter.answers = {ErrorChoice::Continue};
  // The error inside S is on screen once. Continue goes on with the next line of the sub, the
  // return still happens, and main reaches X-Back.
  Run("Sub main\r\n  gosub S\r\n  X-Back: yes\r\nEnd Sub\r\n"
      "Sub S\r\n  no such command\r\n  X-InSub: yes\r\nEnd Sub\r\n");
  EXPECT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(Field("X-InSub"), "yes");
  EXPECT_EQ(Field("X-Back"), "yes");
}
