/*
 * Runs work on a thread while a local event loop keeps the window painting, and holds back other
 * tasks meanwhile. Each WorkScope raises a counter; runWhenIdle queues tasks while it is above
 * zero, and the end of the last scope posts runWaiting to release them.
 */
#include "ui/backgroundwork.h"

#include <QEventLoop>
#include <QPointer>
#include <QLabel>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int ProgressTickMs = 100;

// UI thread only.
int g_scopes = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_waiting;
std::function<void()> g_workerStartHook;

void runWaiting()
{
    // Emptied before the walk, because runWhenIdle appends to g_waiting again if a scope is open
    // by now.
    auto waiting = std::exchange(g_waiting, {});
    for (auto &[context, task] : waiting) {
        if (context)
            runWhenIdle(context, std::move(task));
    }
}

} // namespace

// Scopes nest: a command makes the count 1 and runWithProgress inside it 2, so tasks wait for the
// command's own end.
WorkScope::WorkScope()
{
    ++g_scopes;
}

WorkScope::~WorkScope()
{
    // From the event loop, so that the code that held the scope has finished
    // with the document before the waiting tasks change it.
    if (--g_scopes == 0 && !g_waiting.empty())
        QTimer::singleShot(0, &runWaiting);
}

bool workUnderWay()
{
    return g_scopes > 0;
}

void runWhenIdle(QObject *context, std::function<void()> task)
{
    if (workUnderWay()) {
        g_waiting.emplace_back(context, std::move(task));
        return;
    }
    task();
}

void setWorkerStartHook(std::function<void()> hook)
{
    g_workerStartHook = std::move(hook);
}

void runWithProgress(QWidget *parent, const QString &title, const QString &label,
                     const std::function<void()> &work, const std::function<int()> &percent,
                     std::atomic<bool> *cancel, const QString &cancelText)
{
    const WorkScope scope;
    std::unique_ptr<QThread> worker(QThread::create([&work, hook = g_workerStartHook] {
        if (hook)
            hook();
        work();
    }));
    QEventLoop loop;
    // The quit is queued to this thread, so a worker ending just before exec() still stops the
    // loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    std::unique_ptr<QProgressDialog> dialog;
    QTimer delay;
    delay.setSingleShot(true);
    QTimer tick;
    // Work that ends within ProgressDelayMs, say after 300 of the 500 ms, quits the loop before
    // this fires and shows no dialog.
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        dialog = std::make_unique<QProgressDialog>(QString(), QString(), 0, percent ? 100 : 0, parent);
        if (cancel) {
            dialog->setCancelButtonText(cancelText);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [cancel] { cancel->store(true); });
        }
        auto *text = new QLabel(label);
        text->setTextFormat(Qt::PlainText);
        dialog->setLabel(text);
        dialog->setWindowTitle(title);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
        // By default, reaching the maximum resets and hides the dialog, though the work may still
        // be running.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        if (percent)
            dialog->setValue(percent());
        dialog->show();
        tick.start(ProgressTickMs);
    });
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (dialog && percent)
            dialog->setValue(percent());
    });

    worker->start();
    delay.start(ProgressDelayMs);
    // Input waits until the work is done; painting and timers go on.
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished comes slightly before the thread's real end, and destroying a running QThread is
    // fatal.
    worker->wait();
}
