// Reading a large file in the background: its first lines at once, the rest
// while the window goes on, with progress and a way out in the status bar.
#include "ui/Unit1.h"

#include "language/languagetexts.h"
#include "ui/backgroundwork.h"
#include "ui/gridview.h"
#include "ui/mnemonics.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Below this a file is read before the window shows it (fast enough anyway).
qint64 g_backgroundFrom = qint64(8) << 20;
// The first lines: enough to fill any screen, parsed in a few milliseconds.
constexpr qint64 HeadBytes = qint64(1) << 20;
constexpr int LoadTickMs = 100;

} // namespace

void TForm1::setBackgroundLoadFrom(qint64 bytes)
{
    g_backgroundFrom = bytes;
}

bool TForm1::startBackgroundLoad(const QString &path, SeparatorRule rule, int openFilterIndex)
{
    if (QFileInfo(path).size() <= g_backgroundFrom)
        return false;
    LoadedFile head = readCsvHead(path, rule, HeadBytes);
    if (!head.table)
        return false;
    m_document.beginPreview(std::move(head));
    Resized();
    // On screen before the worker starts touching a file's worth of fresh
    // memory, which slows everything else on the machine for a while.
    if (StringGrid1->isVisible())
        StringGrid1->viewport()->repaint();
    m_load = std::make_unique<BackgroundLoad>(path, rule, openFilterIndex);
    connect(m_load.get(), &BackgroundLoad::done, this, &TForm1::backgroundLoadDone);
    m_document.followPreview(m_load->liveRows());
    if (!m_loadPanel) {
        m_loadPanel = new QWidget(StatusBar1);
        m_loadPanel->setObjectName(QStringLiteral("LoadPanel"));
        auto *layout = new QHBoxLayout(m_loadPanel);
        layout->setContentsMargins(0, 0, 0, 0);
        m_loadProgress = new QProgressBar(m_loadPanel);
        m_loadProgress->setRange(0, 100);
        m_loadProgress->setMaximumWidth(120);
        auto *stop = new QToolButton(m_loadPanel);
        stop->setObjectName(QStringLiteral("LoadCancel"));
        stop->setAutoRaise(true);
        connect(stop, &QToolButton::clicked, this, &TForm1::cancelLoad);
        layout->addWidget(m_loadProgress);
        layout->addWidget(stop);
        StatusBar1->addPermanentWidget(m_loadPanel);
        m_loadTimer = new QTimer(this);
        connect(m_loadTimer, &QTimer::timeout, this, &TForm1::showLoadProgress);
    }
    auto *stop = m_loadPanel->findChild<QToolButton *>(QStringLiteral("LoadCancel"));
    stop->setText(text(u"cancel"));
    stop->setToolTip(text(u"loadcancel"));
    showLoadProgress();
    m_loadPanel->show();
    m_loadTimer->start(LoadTickMs);
    return true;
}

void TForm1::showLoadProgress()
{
    if (!m_load || !m_loadProgress)
        return;
    m_loadProgress->setValue(m_load->percent());
    m_document.growPreview();
}

void TForm1::backgroundLoadDone()
{
    if (!m_load || m_finishingLoad || !m_load->isFinished())
        return;
    const std::unique_ptr<BackgroundLoad> load = std::move(m_load);
    m_loadTimer->stop();
    m_loadPanel->hide();
    Result<LoadedFile> loaded = load->take();
    if (load->cancelled() || !loaded) {
        StringGrid1->finishEdit();
        m_document.cancelPreview();
        Resized();
        if (!load->cancelled())
            showError(loaded.error());
        return;
    }
    StringGrid1->finishEdit();
    applyLoadedFile(load->path(), std::move(*loaded), load->openFilterIndex());
}

void TForm1::finishLoad()
{
    if (!m_load)
        return;
    BackgroundLoad *load = m_load.get();
    m_finishingLoad = true;
    runWithProgress(
        this, plainCaption(action(u"Open1")), load->path(), [load] { load->wait(); }, [load] { return load->percent(); });
    m_finishingLoad = false;
    backgroundLoadDone();
}

void TForm1::cancelLoad()
{
    if (!m_load || m_finishingLoad)
        return;
    m_load->cancel();
    m_load->wait();
    backgroundLoadDone();
}
