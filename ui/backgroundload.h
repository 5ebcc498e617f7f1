#pragma once

#include "base/result.h"
#include "table/csvfile.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class LiveRows;
class QThread;

// Reads a whole file on a worker thread while the window goes on showing the
// first lines. done() is raised on the UI thread once the worker has ended,
// whether it read the file, failed or was cancelled.
class BackgroundLoad final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundLoad)

public:
    BackgroundLoad(const QString &path, SeparatorRule rule, QObject *parent = nullptr);
    // Cancels and waits for the worker.
    ~BackgroundLoad() override;

    const QString &path() const { return m_path; }
    // 0..100 of the file parsed.
    int percent() const;
    // Asks the worker to stop; it does so within about a megabyte of text.
    void cancel();
    bool cancelled() const { return m_cancel.load(); }
    bool isFinished() const;
    // Blocks until the worker has ended; callable from any thread but the worker's.
    void wait();
    // The file's first rows as the worker finishes them.
    std::shared_ptr<const LiveRows> liveRows() const { return m_live; }
    // What the worker read; only once it has ended.
    Result<LoadedFile> take() { return std::move(m_result); }

    // Tests hold the worker here, on its thread, before it reads anything.
    static void setStartHook(std::function<void()> hook);

signals:
    void done();

private:
    QString m_path;
    ReadProgress m_progress;
    std::atomic<bool> m_cancel{false};
    std::shared_ptr<LiveRows> m_live;
    Result<LoadedFile> m_result;
    std::unique_ptr<QThread> m_thread;
};
