// Loaded into the packaged program (LD_PRELOAD) by check_package.sh: once the
// window is up, it opens the program's own Open dialog, prints the text of
// each of the dialog's buttons, one a line, and ends the program. The program
// itself is untouched, so what shows is what a user of the package sees.

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPollMs = 50;
constexpr int kTries = 400; // 20 seconds, for a slow machine under load

void giveUp(const char *what)
{
    std::fprintf(stderr, "dialogprobe: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

void reportDialog(int tries)
{
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) {
        if (tries <= 0)
            giveUp("no dialog came up");
        QTimer::singleShot(kPollMs, [tries] { reportDialog(tries - 1); });
        return;
    }
    for (const QPushButton *button : dialog->findChildren<QPushButton *>())
        std::printf("%s\n", button->text().remove(u'&').toUtf8().constData());
    std::fflush(stdout);
    // No closing down: the program would save its settings on the way out.
    std::_Exit(0);
}

QAction *openAction()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QAction *action : window->findChildren<QAction *>()) {
            if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_O) && action->isEnabled())
                return action;
        }
    }
    return nullptr;
}

void openDialog(int tries)
{
    QAction *action = openAction();
    if (!action) {
        if (tries <= 0)
            giveUp("the window has no enabled Open command");
        QTimer::singleShot(kPollMs, [tries] { openDialog(tries - 1); });
        return;
    }
    // The dialog runs a loop of its own; the report waits inside it.
    QTimer::singleShot(kPollMs, [] { reportDialog(kTries); });
    action->trigger();
}

void start()
{
    QTimer::singleShot(kPollMs, [] { openDialog(kTries); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
