#include "ui/backgroundwork.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

constexpr int ProgressTickMs = 100;

} // namespace

void runWithProgress(QWidget *parent, const QString &title, const QString &label,
                     const std::function<void()> &work, const std::function<int()> &percent)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    std::unique_ptr<QProgressDialog> dialog;
    QTimer delay;
    delay.setSingleShot(true);
    QTimer tick;
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        dialog = std::make_unique<QProgressDialog>(QString(), QString(), 0, percent ? 100 : 0, parent);
        auto *text = new QLabel(label);
        text->setTextFormat(Qt::PlainText);
        dialog->setLabel(text);
        dialog->setWindowTitle(title);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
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
    worker->wait();
}
