#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QObject;
class QWidget;

// Runs work on a worker thread and waits for it without freezing the window:
// the window keeps painting while the user's input waits, and when the work
// takes longer than ProgressDelayMs a modal progress dialog titled title says
// what is going on. percent, when given, is asked for 0..100 from the UI
// thread while the work runs; without it the dialog shows a busy bar.
//
// work must not touch widgets or change anything the UI thread reads while
// it runs (reading the document is fine: nothing changes it meanwhile).
// With cancel, the dialog has a button captioned cancelText that sets
// *cancel; work is expected to look at it and end soon (a read that waits on
// a FIFO, say).
void runWithProgress(QWidget *parent, const QString &title, const QString &label,
                     const std::function<void()> &work, const std::function<int()> &percent = {},
                     std::atomic<bool> *cancel = nullptr, const QString &cancelText = {});

inline constexpr int ProgressDelayMs = 500;

// One command at a time. While a WorkScope lives (runWithProgress holds one,
// and so does every menu command while it runs), whatever would change or
// replace the document from outside the command (a dropped file, a close)
// must go through runWhenIdle: it runs at once when nothing is under way,
// otherwise once the last scope has ended, from the event loop.
class WorkScope final
{
public:
    WorkScope();
    ~WorkScope();
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;
};

bool workUnderWay();
// task is dropped when context is destroyed before it could run.
void runWhenIdle(QObject *context, std::function<void()> task);

// Tests hold the worker here, on its thread, before the work starts, to act
// while work is under way; empty for none.
void setWorkerStartHook(std::function<void()> hook);
