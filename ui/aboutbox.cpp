#include "ui/aboutbox.h"

#include "base/maker.h"
#include "language/languagefiles.h"
#include "ui/windowplacement.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QTimer>

#include <algorithm>

namespace {

// The box's outer size. The window system's frame is known only once the box
// shows; until then the client area takes the whole size, which is right
// where windows have no frame.
constexpr QSize OuterSize(300, 150);
constexpr int LabelLeft = 0;
constexpr int LabelWidth = 290;

struct LabelStyle {
    int top;
    int pointSize;
    bool underline;
    QColor color;
    bool wordWrap;
};

const LabelStyle kLabels[AboutBox::LabelCount] = {
    {10, 14, false, QColor(1, 96, 199), false},
    {40, 10, false, QColor(240, 116, 1), false},
    {60, 10, true, QColor(0, 0, 0), false},
    {80, 8, false, QColor(102, 102, 102), true},
    {95, 8, false, QColor(102, 102, 102), true},
};

} // namespace

AboutBox::AboutBox(QWidget *owner, const QString &menuCaption)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                         | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QLatin1StringView(maker::ProductName) + QLatin1Char(' ')
                   + language::stripAccelerators(menuCaption));
    setFixedSize(OuterSize);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(238, 238, 238));
    setPalette(ground);
    setAutoFillBackground(true);

    for (int i = 0; i < LabelCount; ++i) {
        const LabelStyle &style = kLabels[i];
        auto *label = new QLabel(this);
        QFont font = label->font();
        font.setPointSize(style.pointSize);
        font.setBold(true);
        font.setUnderline(style.underline);
        label->setFont(font);
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, style.color);
        label->setPalette(colors);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(style.wordWrap);
        label->setGeometry(LabelLeft, style.top, LabelWidth, QFontMetrics(font).height());
        labels[std::size_t(i)] = label;
    }

    labels[0]->setText(QStringLiteral("%1 v%2").arg(QLatin1StringView(maker::ProductName),
                                                   QLatin1StringView(maker::ProductVersion)));
    labels[1]->setText(QStringLiteral("Quennet - ") + QLatin1StringView(maker::AuthorName));
    labels[2]->setText(QStringLiteral("Thanks to:"));
    labels[3]->setText(QString::fromUtf8(maker::ThanksLine1));
    labels[4]->setText(QString::fromUtf8(maker::ThanksLine2));
    fitWrappedLines();
}

void AboutBox::fitWrappedLines()
{
    // A thanks line that wraps in a wide font would be cut to its first line
    // and hidden under the next; it gets the lines it needs, the labels below
    // move down and the box grows.
    int bottom = 0;
    for (QLabel *label : labels) {
        QRect bounds = label->geometry();
        bounds.moveTop(std::max(bounds.top(), bottom));
        if (label->wordWrap())
            bounds.setHeight(std::max(bounds.height(), label->heightForWidth(bounds.width())));
        label->setGeometry(bounds);
        bottom = bounds.bottom() + 1;
    }
    m_extraHeight = std::max(0, bottom - (kLabels[LabelCount - 1].top + labels.back()->fontMetrics().height()));
    setFixedSize(OuterSize.width(), OuterSize.height() + m_extraHeight);
}

void AboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitFrame();
    // The frame's extents come from the window manager after mapping.
    QTimer::singleShot(0, this, &AboutBox::fitFrame);
}

void AboutBox::fitFrame()
{
    const QSize decorations = frameDecorations(*this);
    if (!decorations.isValid() || m_fitted)
        return;
    m_fitted = true;
    setFixedSize(QSize(OuterSize.width(), OuterSize.height() + m_extraHeight) - decorations);
    ::centreOnOwner(*this);
}

void AboutBox::centreOnOwner()
{
    ::centreOnOwner(*this);
}
