// Run state and the run protocol shared by both programs: a long job on the
// user-interface thread that ticks every 100 ms, pumps events and can be
// stopped.
//
// A run handler goes:
//   if (g_busy) return kIgnored;              // the entry guard
//   ...checks and loads, pumping nothing...   // failures: EndRun(ui, flavour, message)
//   std::int32_t lastTick;
//   BeginRun(ui, flavour, &lastTick);
//   for (each step) { ...work...; if (ProgressTick(ui, &lastTick, value)) return kCancelled; }
//   ...write the output...
//   EndRun(ui, flavour, message);             // "" when all went well
//
// Event handlers that the ticks' pumping dispatches (the main window's quit,
// close and destroy) call StopRun while g_busy is 1; a second press of the
// run button returns at the entry guard.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/platform.h"

namespace shell {

// How a press of the run button ended.
enum class RunOutcome {
  kIgnored,    // a run was already busy: nothing happened
  kRefused,    // a check before loading failed (warning shown)
  kFailed,     // a load, check or write failed (message shown)
  kCancelled,  // the user stopped the run ("中止しました")
  kCompleted,  // output written, completion message shown
};

// Process-wide run state, all zero at program start. Plain data: one thread.
extern std::int32_t g_busy;    // 1 from BeginRun until the run has ended
extern std::int32_t g_cancel;  // 1 once a stop was requested; cleared by BeginRun
extern platform::ProgressWindow* g_progressWnd;  // the progress window, or null
extern double g_progressValue;                   // the number the window shows

// What the progress window shows, by program.
enum class ProgressStyle {
  kPercent,      // korvel: "進行率 12.500%"
  kSecondsLeft,  // bastrel: "残り時間約42秒"
};

// The two ways in which the programs' runs differ.
struct RunFlavour {
  ProgressStyle progress;
  const char* completionText;  // shown by EndRun when the run's message is empty
};
inline constexpr RunFlavour kConverterFlavour{ProgressStyle::kPercent, "終了しました"};
inline constexpr RunFlavour kBuilderFlavour{ProgressStyle::kSecondsLeft, "終了しました : ended"};

inline constexpr const char* kCancelledText = "中止しました";
// Texts both runs show.
inline constexpr const char* kNoCounterText =
    "時間の計測ができません（高分解能パフォーマンスカウンタがサポートされていません）";
inline constexpr const char* kWriteFailedText = "ファイルの書込に失敗しました";
// Our own refusal, before anything is read, of an output that is one of the
// run's inputs (the same file, whatever its name): its path followed by this.
inline constexpr const char* kOutputIsInputText = "は入力ファイルと同じファイルです";

// Whether output names the same existing file as one of inputs (device and
// inode, links followed).
bool OutputIsAnInput(const std::string& output, std::initializer_list<std::string> inputs);

// "進行率 " + the value truncated to three decimals + "%"; never rounds up
// (99.9999 gives "進行率 99.999%"). Values that do not fit a signed 32-bit
// integer, and NaN, are shown as 0 for the integer part (the window shows
// only percentages from 0 to 100).
std::string PercentText(double v);
// "残り時間約" + the value truncated toward zero + "秒" (0.7 gives 0).
std::string SecondsLeftText(double v);
std::string ProgressText(ProgressStyle style, double v);

// Opens the progress window (empty until the first tick that fires), clears
// g_cancel, sets g_busy and reads the clock into *lastTick. A window that
// cannot be created leaves g_progressWnd null and the run goes on without.
void BeginRun(platform::Platform& ui, const RunFlavour& flavour, std::int32_t* lastTick);

// Called after every step of work. Does nothing unless the clock has passed
// *lastTick + 100 ms. Then: a stopped run is ended here (all tracked blocks
// freed, "中止しました" shown, g_busy cleared) and true is returned, after
// which the handler must return at once without writing anything. Otherwise
// g_progressValue = value, the window's text is rebuilt, pending events are
// pumped (a quit request taken is posted again for after the run), *lastTick
// is read afresh and false is returned.
bool ProgressTick(platform::Platform& ui, std::int32_t* lastTick, double value);

// Called between the steps of a run's preparation and just before it writes:
// a stop request from outside the windows (Platform::ExternalStopPending, the
// terminal's Ctrl-C, SIGTERM, SIGHUP) ends the run here as a tick ends a
// stopped run. The request is taken (the program's close handler runs), the
// progress window goes, all tracked blocks are freed, "中止しました" is
// shown, g_busy is cleared and true is returned; the handler must then
// return at once, writing nothing. Requests from the windows wait for the
// next tick, as before.
bool EndIfStoppedFromOutside(platform::Platform& ui);

// The common end of a run: destroys the progress window if any, frees all
// tracked blocks, shows message (the flavour's completion text when empty,
// no icon), then clears g_busy.
void EndRun(platform::Platform& ui, const RunFlavour& flavour, std::string message);

// Runs a run handler's body. A memory shortage anywhere in it (std::bad_alloc,
// or a thread the system cannot start for want of memory) ends the run as a
// failed load does, through EndRun with "メモリを確保できませんでした", rather
// than ending the program: whatever the address-space limit, the run says
// what went wrong.
RunOutcome EndRunOnMemoryShortage(platform::Platform& ui, const RunFlavour& flavour,
                                  const std::function<RunOutcome()>& body);

// The path field as both runs read it: without trailing white space (space,
// tab, line feed, vertical tab, form feed, carriage return); leading white
// space stays.
std::string TrimTrailingWhiteSpace(const std::string& field);
// Whether the last four bytes of path (all of it when shorter) are ".wav"
// with ASCII letters in any case.
bool HasWavExtension(const std::string& path);

// The stop request of the main window's quit, close and destroy handlers,
// made only while g_busy is 1: g_cancel = 1 and the progress window goes.
// The run ends at its next tick.
void StopRun(platform::Platform& ui);

}  // namespace shell
