#include "ui/screenshot.h"

#include "base/fileio.h"
#include "language/languagetexts.h"
#include "ui/busycursor.h"
#include "ui/jpegwriter.h"
#include "ui/overwritequestion.h"
#include "ui/prompter.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

const QString ErrorCaption = QStringLiteral("Varnelo");

constexpr int PopupWaitMs = 500;
// Time for the window system to report what the closed menu uncovered.
constexpr int SettleMs = 100;

// The menu the command came from may still be fading out over the window;
// give it a moment (input waits), so that it is not in the picture.
void waitForPopupsToClose(const QWidget &window)
{
    const auto popupShown = [&window] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [&window](const QWidget *other) {
            const Qt::WindowType type = other->windowType();
            return other != &window && other->isVisible()
                && (type == Qt::Popup || type == Qt::ToolTip);
        });
    };
    QElapsedTimer clock;
    clock.start();
    while ((popupShown() || clock.elapsed() < SettleMs) && clock.elapsed() < PopupWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
}

} // namespace

Screenshot::Screenshot(Prompter &prompter, const LanguageTexts &texts) : m_prompter(prompter), m_texts(texts)
{
}

QImage Screenshot::captureWindow(QWidget &window)
{
    waitForPopupsToClose(window);
    // Paint what the menu covered now, so the picture shows the window and
    // not the menu's remains.
    window.repaint();
    const QRect frame = window.frameGeometry();
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QPoint at = frame.topLeft() - screen->geometry().topLeft();
        const QPixmap grabbed = screen->grabWindow(0, at.x(), at.y(), frame.width(), frame.height());
        const QSize expected = frame.size() * grabbed.devicePixelRatio();
        if (!grabbed.isNull() && grabbed.size() == expected)
            return grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The window's own rendering, placed where it lies inside its frame.
    const QPixmap inside = window.grab();
    const qreal ratio = inside.devicePixelRatio();
    QImage picture(frame.size() * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(window.palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.drawPixmap(window.geometry().topLeft() - frame.topLeft(), inside);
    painter.end();
    picture.setDevicePixelRatio(1);
    return picture;
}

QStringList Screenshot::filters() const
{
    return {m_texts.text(u"filter6") + QStringLiteral(" (*.jpg)"),
            m_texts.text(u"filter7") + QStringLiteral(" (*.bmp)")};
}

QByteArray Screenshot::encode(const QImage &picture, int entry)
{
    if (entry == JpegEntry)
        return encodeJpeg(picture, 90);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP"))
        return {};
    return bytes;
}

void Screenshot::save(const QImage &picture)
{
    const QString caption = m_texts.text(u"screenshot");
    // Always on JPEG: the choice is not remembered.
    const auto choice = m_prompter.saveFileName(caption, filters(), JpegEntry);
    if (!choice)
        return;
    const int entry = choice->filterIndex == JpegEntry ? JpegEntry : BmpEntry;
    const QString extension = entry == JpegEntry ? QStringLiteral(".jpg") : QStringLiteral(".bmp");
    const auto target = confirmSaveTarget(m_prompter, m_texts, caption, choice->path, extension);
    if (!target)
        return;
    QString error;
    {
        const BusyCursor busy;
        const QByteArray bytes = encode(picture, entry);
        error = bytes.isEmpty()
            ? fileio::cannotCreateMessage(*target, QStringLiteral("The picture could not be encoded."))
            : fileio::writeFileAtomic(*target, bytes).error();
    }
    if (!error.isEmpty())
        m_prompter.error(ErrorCaption, error);
}
