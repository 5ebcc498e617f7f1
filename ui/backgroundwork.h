#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs work on a worker thread and waits for it without freezing the window:
// the window keeps painting while the user's input waits, and when the work
// takes longer than ProgressDelayMs a modal progress dialog titled title says
// what is going on. percent, when given, is asked for 0..100 from the UI
// thread while the work runs; without it the dialog shows a busy bar.
//
// work must not touch widgets or change anything the UI thread reads while
// it runs (reading the document is fine: nothing changes it meanwhile).
void runWithProgress(QWidget *parent, const QString &title, const QString &label,
                     const std::function<void()> &work, const std::function<int()> &percent = {});

inline constexpr int ProgressDelayMs = 500;
