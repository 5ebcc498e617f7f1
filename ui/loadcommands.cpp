// A large file being read in the background, as the window shows it: its
// name in the title and the status bar, progress and a way out.
#include "ui/Unit1.h"

#include "language/languagetexts.h"
#include "ui/gridview.h"
#include "ui/mnemonics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

void TForm1::showLoadStarted()
{
    Resized();
    // On screen before the worker starts touching a file's worth of fresh
    // memory, which slows everything else on the machine for a while.
    if (StringGrid1->isVisible())
        StringGrid1->viewport()->repaint();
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
    }
    auto *stop = m_loadPanel->findChild<QToolButton *>(QStringLiteral("LoadCancel"));
    stop->setText(text(u"cancel"));
    stop->setToolTip(text(u"loadcancel"));
    showLoadProgress(m_document->loadPercent());
    m_loadPanel->show();
    // The file being read is the one the window is about now.
    setPanel(FilePanel, m_document->loadingFile());
    updateTitle();
}

void TForm1::showLoadProgress(int percent)
{
    if (m_loadProgress)
        m_loadProgress->setValue(percent);
}

void TForm1::showLoadEnded()
{
    m_pendingOpenFilter = 0;
    if (m_loadPanel)
        m_loadPanel->hide();
    Resized();
    setPanel(FilePanel, m_document->CurrentFile());
    updateTitle();
}

void TForm1::showEditRefused()
{
    showNote(text(u"loadrefused"));
}
