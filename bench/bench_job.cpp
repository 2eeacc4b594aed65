// The whole job as a user does it: the window's own Open of 60 frames, Optimize and Save,
// against the yardstick (libpng decoding each frame to RGBA and encoding it at level 6).
// Every round runs in a fresh child process, both sides in it, the job first in one round
// and the yardstick first in the next, so that every Optimize is a first one on fresh
// memory.
//
// Open and Save are timed from their first repaint of the window once the file dialog
// has gone (the dialogs are answered programmatically, as the window tests do) until the
// window has drawn the result; Optimize from the click on. Qt's closing of its file
// dialog, before that repaint, is given on its own. The aims: the job at most 1.6 times
// the yardstick on 640 x 480 RGB and 1.8 times on 320 x 240.
//
//   bench_job [--kinds a,b | --all] [--rounds N] [--keep DIR]
//
// --keep writes each kind's animation to DIR/<kind>.png, for comparing files byte by byte.
//
// Besides the ratios it gives, from the same child after the job: the same work through
// the functions under the buttons with no window (so the share the window itself adds),
// the share of the job spent in its 181 loads, and what the job would take with loads as
// cheap as libpng's decodes.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../tests/editor/WindowDriver.h"
#include "BenchSupport.h"
#include "editor/Export.h"
#include "editor/Loader.h"
#include "editor/Optimizer.h"
#include "ui/ProgressBar.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// When the last file dialog was hidden, and when the command then began its own work:
// its first paint of the main window, which follows once the dialog is gone.
class DialogClosed : public QObject {
 public:
  explicit DialogClosed(QWidget* window) : window_(window) {}
  Clock::time_point Hidden = Clock::now();
  Clock::time_point Started = Clock::now();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched) != nullptr) {
      Hidden = Clock::now();
      armed_ = true;
    } else if (armed_ && event->type() == QEvent::Paint && watched == window_) {
      Started = Clock::now();
      armed_ = false;
    }
    return false;
  }

 private:
  QWidget* window_;
  bool armed_ = false;
};

struct JobFigures {
  double Open = 0, Optimize = 0, Save = 0;  // seconds
  double DialogsClosing = 0;  // from the dialogs' hiding to the commands' first paint
  double Loads = 0;      // the job's 181 loads alone
  double Functions = 0;  // the job's work without the window: 60 loads, then the Optimize
                         // and the Save functions the buttons call
  double OptimizeFaults = 0;
  double Steps = 0;  // the 179 progress steps the job makes, alone
  double Yardstick = 0, Decodes = 0;  // the yardstick's child
  int Ok = 0;
};

// Everything the window draws once the command returned.
void Settle() { QApplication::processEvents(); }

// The job in the window; `afterJob` runs once the job is done and before the figures that
// follow it, with the window and its frames still alive.
JobFigures RunJob(const std::vector<std::string>& paths, const std::string& out,
                  const std::function<void()>& afterJob) {
  JobFigures f;
  WindowDriver d;
  DialogClosed closed(&d.W);
  QApplication::instance()->installEventFilter(&closed);
  Settle();

  if (d.Open(paths)) return f;
  Settle();
  f.Open = Since(closed.Started);
  f.DialogsClosing = std::chrono::duration<double>(closed.Started - closed.Hidden).count();

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  if (d.ClickForError(d.W.BOptimize)) return f;
  Settle();
  f.Optimize = Since(start);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  f.OptimizeFaults = static_cast<double>(after.ru_minflt - before.ru_minflt);

  std::filesystem::remove(out);
  if (d.Save(out)) return f;
  Settle();
  f.Save = Since(closed.Started);
  f.DialogsClosing += std::chrono::duration<double>(closed.Started - closed.Hidden).count();
  QApplication::instance()->removeEventFilter(&closed);
  if (afterJob) afterJob();

  // The job's loads in its own order: Open's, Optimize's (the first frame, then both
  // frames of every pair), and Save's (the first frame twice; the others are optimized).
  const int n = static_cast<int>(paths.size());
  TBitmap32 scratch;
  f.Loads = bench::Seconds([&] {
    for (const std::string& p : paths) LoadImageFile(scratch, p);
    LoadImageFile(scratch, paths[0]);
    for (int i = 0; i + 1 < n; ++i) {
      LoadImageFile(scratch, paths[i]);
      LoadImageFile(scratch, paths[i + 1]);
    }
    LoadImageFile(scratch, paths[0]);
    LoadImageFile(scratch, paths[0]);
  });
  // The same job through the functions under the buttons, with no window in the way.
  f.Functions = bench::Seconds([&] {
    std::vector<std::unique_ptr<FrameInfo>> records;
    std::vector<OptimizeRow> rows;
    std::vector<const FrameInfo*> frames;
    for (const std::string& p : paths) {
      LoadImageFile(scratch, p);
      records.push_back(std::make_unique<FrameInfo>());
      records.back()->Filename = p;
      records.back()->Delay = 100;
      records.back()->W = scratch.Width();
      records.back()->H = scratch.Height();
      rows.push_back({records.back().get(), false});
      frames.push_back(records.back().get());
    }
    OptimizeHooks hooks;
    hooks.Load = LoadImageFile;
    OptimizeFrames(rows, OptimizeSettings{}, hooks);
    SaveAnimation(out, frames, 6, 0, {});
  });
  // The progress bar's steps: 60 in Open, 59 in Optimize, 60 in Save.
  f.Steps = bench::Seconds([&] {
    d.W.ProgressBar1->SetMax(3 * n);
    d.W.ProgressBar1->SetPosition(0);
    for (int k = 0; k < 3 * n - 1; ++k) d.W.ProgressBar1->StepIt();
  });
  f.Ok = d.RowCount() == n && d.Frame(n - 1).Optimized && std::filesystem::file_size(out) > 0;
  return f;
}

void RunYardstick(bench::Yardstick& yardstick, const std::vector<std::string>& paths,
                  const std::string& out, JobFigures& f) {
  bool ok = true;
  f.Yardstick = bench::Seconds([&] { ok = yardstick.Run(paths, out, 6); });
  f.Decodes = bench::Seconds([&] { ok = ok && yardstick.Decode(paths); });
  if (!ok) f.Ok = 0;
}

// Both sides of one round in one process, the job first or the yardstick first; the
// yardstick's storage lives through the round, so neither side hands memory to the other.
JobFigures RunRound(const std::vector<std::string>& paths, const std::string& saved,
                    const std::string& reference, bool jobFirst) {
  bench::Yardstick yardstick;
  JobFigures y;
  y.Ok = 1;
  if (!jobFirst) RunYardstick(yardstick, paths, reference, y);
  JobFigures f = RunJob(paths, saved, [&] {
    if (jobFirst) RunYardstick(yardstick, paths, reference, y);
  });
  f.Yardstick = y.Yardstick;
  f.Decodes = y.Decodes;
  f.Ok = f.Ok && y.Ok;
  return f;
}

// A round in a child process; false when the child failed.
template <class Round>
bool InChild(Round round, JobFigures& out) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    int status = 1;
    try {
      const JobFigures f = round();
      if (f.Ok && write(pipeEnds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f)) status = 0;
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  close(pipeEnds[1]);
  const bool read =
      child > 0 && ::read(pipeEnds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  close(pipeEnds[0]);
  int status = 1;
  if (child > 0) waitpid(child, &status, 0);
  return read && status == 0;
}

void RunKind(const std::string& kind, int rounds, const std::string& keep) {
  const std::vector<std::string> paths = bench::CorpusFrames(kind);
  if (paths.empty()) {
    std::printf("%s: no corpus, skipped\n", kind.c_str());
    return;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string saved = (dir / ("tollivex-bench-job-" + kind + ".png")).string();
  const std::string reference = (dir / ("tollivex-bench-job-yardstick-" + kind + ".png")).string();
  std::vector<double> job, open, optimize, save, yard, loadShare, cheapLoads, faults, windowShare,
      functions, closing, steps;
  for (int r = 0; r < rounds; ++r) {
    JobFigures j;
    const bool ok = InChild([&] { return RunRound(paths, saved, reference, r % 2 == 0); }, j);
    if (!ok) {
      std::printf("%s: a child failed\n", kind.c_str());
      return;
    }
    const double total = j.Open + j.Optimize + j.Save;
    job.push_back(total / j.Yardstick);
    open.push_back(j.Open / j.Yardstick);
    optimize.push_back(j.Optimize / j.Yardstick);
    save.push_back(j.Save / j.Yardstick);
    yard.push_back(j.Yardstick);
    loadShare.push_back(j.Loads / total);
    cheapLoads.push_back((total - j.Loads + j.Decodes * 181 / 60) / j.Yardstick);
    faults.push_back(j.OptimizeFaults);
    closing.push_back(j.DialogsClosing / j.Yardstick);
    functions.push_back(j.Functions / j.Yardstick);
    windowShare.push_back(1 - j.Functions / total);
    steps.push_back(j.Steps / total);
  }
  bench::KeepAndRemove(saved, reference, keep, kind);
  std::printf("\n%s, %zu frames, %d rounds: median [quartiles] (extremes)\n", kind.c_str(),
              paths.size(), rounds);
  bench::PrintSpread("yardstick ms", yard, 1e3, "%.1f");
  bench::PrintSpread("Open + Optimize + Save / yardstick", job);
  bench::PrintSpread("  Open / yardstick", open);
  bench::PrintSpread("  Optimize / yardstick", optimize);
  bench::PrintSpread("  Save / yardstick", save);
  bench::PrintSpread("the job's functions without the window / yardstick", functions);
  bench::PrintSpread("share of the job in the window (1 - functions / job)", windowShare);
  bench::PrintSpread("share of the job in its 179 progress steps", steps);
  bench::PrintSpread("share of the job in its 181 loads", loadShare);
  bench::PrintSpread("the same with loads at libpng's decode time", cheapLoads);
  bench::PrintSpread("Optimize's minor page faults", faults, 1, "%.0f");
  bench::PrintSpread("not counted: Qt closing its two file dialogs / yardstick", closing);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string kinds = bench::Arg(argc, argv, "all").empty()
                                ? bench::Arg(argc, argv, "kinds", bench::kMainKinds)
                                : bench::kPngKinds;
  const int rounds = std::stoi(bench::Arg(argc, argv, "rounds", "7"));
  const std::string keep = bench::Arg(argc, argv, "keep");
  for (const std::string& kind : bench::SplitList(kinds)) RunKind(kind, rounds, keep);
  return 0;
}
