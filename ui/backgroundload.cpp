/*
 * Parses a file on a thread that the constructor starts; the worker fills the result, progress and
 * live rows held here, and the owner polls, cancels or waits.
 */
#include "ui/backgroundload.h"

#include "table/liverows.h"

#include <QThread>

#include <algorithm>

namespace {

std::function<void()> g_startHook;

} // namespace

void BackgroundLoad::setStartHook(std::function<void()> hook)
{
    g_startHook = std::move(hook);
}

BackgroundLoad::BackgroundLoad(const QString &path, SeparatorRule rule, QObject *parent)
    : QObject(parent), m_path(path), m_live(std::make_shared<LiveRows>())
{
    m_thread.reset(QThread::create([this, rule, hook = g_startHook] {
        if (hook)
            hook();
        m_result = readCsvFile(m_path, rule, &m_progress, nullptr, &m_cancel, m_live.get());
    }));
    // The worker thread emits finished; queuing brings done() to this object's thread.
    connect(m_thread.get(), &QThread::finished, this, &BackgroundLoad::done, Qt::QueuedConnection);
    m_thread->start();
}

BackgroundLoad::~BackgroundLoad()
{
    // The worker writes to this object's members, so it must end before they are destroyed.
    cancel();
    m_thread->wait();
}

int BackgroundLoad::percent() const
{
    return m_progress.percent();
}

void BackgroundLoad::cancel()
{
    m_cancel.store(true);
}

bool BackgroundLoad::isFinished() const
{
    return m_thread->isFinished();
}

void BackgroundLoad::wait()
{
    m_thread->wait();
}
