#include "ui/plaintext.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    // Only a text that Qt would take for rich text needs the escaped form.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
