/*
 * Builds a strip of one label and two buttons that is shown and hidden rather than made anew.
 * tell() fills and shows it, the dismiss button hides it, and a click on the reload button is
 * passed on as reloadClicked() while the bar stays up. The reload button has no caption until
 * setCaptions() is called.
 */
#include "ui/changedbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

ChangedBar::ChangedBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ChangedBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xce));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);

    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_reload = new QPushButton(this);
    m_reload->setObjectName(QStringLiteral("ChangedBarReload"));
    // Typing goes on in the grid: the bar never takes the focus by itself.
    m_reload->setFocusPolicy(Qt::NoFocus);
    m_dismiss = new QToolButton(this);
    m_dismiss->setText(QStringLiteral("\u00d7"));
    m_dismiss->setFocusPolicy(Qt::NoFocus);
    m_dismiss->setAutoRaise(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    // The stretch of 1 gives the label the spare width, so both buttons stay together at the end.
    layout->addWidget(m_text, 1);
    layout->addWidget(m_reload);
    layout->addWidget(m_dismiss);

    connect(m_reload, &QPushButton::clicked, this, &ChangedBar::reloadClicked);
    connect(m_dismiss, &QToolButton::clicked, this, &QWidget::hide);
    hide();
}

void ChangedBar::tell(const QString &message, bool canReload)
{
    m_text->setText(message);
    // Set at each call, so the button does not linger from an earlier message.
    m_reload->setVisible(canReload);
    show();
}

void ChangedBar::setCaptions(const QString &reload, const QString &dismiss)
{
    m_reload->setText(reload);
    m_dismiss->setToolTip(dismiss);
}

QString ChangedBar::message() const
{
    return m_text->text();
}
