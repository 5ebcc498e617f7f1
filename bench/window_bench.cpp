// Times the window on a file: from the start of the load to the first paint
// of the grid with the file's data, and to the end of the load, with the
// window's memory then; then File > Review changes... after 1,000 edits,
// up to its dialog on the screen.
//
//   window_bench FILE     (needs a display; xvfb-run will do)

#include "bench/memoryuse.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/documentmanager.h"
#include "ui/gridview.h"
#include "ui/reviewchangesdialog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Notes the first paint of the grid that shows rows of the file.
class PaintWatch final : public QObject
{
public:
    PaintWatch(TForm1 &form, const QElapsedTimer &clock) : m_form(form), m_clock(clock) {}
    double firstPaint = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool data = m_form.loadUnderWay() || !m_form.document().CurrentFile().isEmpty();
        if (event->type() == QEvent::Paint && firstPaint < 0 && data) {
            // Painted once this event is handled.
            QTimer::singleShot(0, this, [this] {
                if (firstPaint < 0)
                    firstPaint = m_clock.nsecsElapsed() / 1e9;
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1 &m_form;
    const QElapsedTimer &m_clock;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setupApplication();
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_bench FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir home;
    qputenv("VARNELO_HOME", home.path().toLocal8Bit());
    const double baseRss = currentRssBytes();
    DocumentManager documents;
    TForm1 form(documents.newDocument());
    QElapsedTimer clock;
    PaintWatch watch(form, clock);
    form.StringGrid1->viewport()->installEventFilter(&watch);
    form.setCommandLine({path});
    clock.start();
    form.show(); // FormShow starts the load
    const double shown = clock.nsecsElapsed() / 1e9;
    // Sleeps between events as the program's own loop does: a busy loop
    // here would take a core from the reading threads.
    while (watch.firstPaint < 0 || form.loadUnderWay())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double loaded = clock.nsecsElapsed() / 1e9;
    const double size = static_cast<double>(QFileInfo(path).size());
    const double rss = currentRssBytes() - baseRss;
    std::printf("window          first paint with data %.3f s (show returned after %.3f s); whole table %.3f s, "
                "%d rows; memory %.0f MB = %.2f x file + %.0f MB\n",
                watch.firstPaint, shown, loaded, form.document().grid().RowCount(), rss / 1e6, rss / size,
                (rss - size) / 1e6);

    TableDocument &document = form.document();
    const int rows = document.grid().RowCount();
    constexpr int Edits = 1000;
    for (int i = 0; i < Edits; ++i)
        document.setCell(0, static_cast<int>(std::int64_t(rows) * i / Edits), "edited " + QByteArray::number(i));
    double review = -1;
    QTimer close;
    close.setInterval(1);
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ReviewChangesDialog *>(QApplication::activeModalWidget())) {
            if (dialog->isVisible()) {
                review = clock.nsecsElapsed() / 1e9;
                dialog->reject();
            }
        }
    });
    close.start();
    clock.restart();
    form.action(u"ReviewChanges1")->trigger();
    std::printf("review changes  %.3f s to the dialog for %d rows, %d edits\n", review, rows, Edits);
    return review >= 0 ? 0 : 1;
}
