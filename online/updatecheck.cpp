/*
 * Turns the server's raw answer into a verdict and, for an accepted update, into a checked URL and
 * file path. versionRequest builds the question, readAnswer splits and judges the reply, and
 * downloadTarget takes the lines kept in that Answer. The functions share no mutable state, and
 * nothing here touches the network or the disk. Versions compare as decimal numbers, so "2,10"
 * equals "2,1" and ranks below "2,9".
 */
#include "online/updatecheck.h"

#include "base/maker.h"
#include "base/textcodec.h"
#include "base/textlines.h"

#include <algorithm>
#include <charconv>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace updatecheck {
namespace {

// The program's own version spelt as the answer spells versions, with a
// comma for the dot.
QString ownVersion()
{
    // readAnswer dereferences the parsed result unchecked, so ProductVersion must hold digits with
    // at most one dot: "2.3" becomes "2,3", but a second dot would make it unparsable.
    return QString::fromLatin1(maker::ProductVersion).replace(u'.', u',');
}

} // namespace

QString serverAddress(const QString &configured)
{
    return configured.isEmpty() ? QString::fromLatin1(DefaultServer) : configured;
}

Request versionRequest(const QString &server)
{
    QString base = server;
    while (base.endsWith(u'/'))
        base.chop(1);
    Request request;
    request.method = Request::Method::Post;
    request.url = QUrl(base + u"/version.php"_s);
    request.body = "app=varnelo";
    request.contentType = "application/x-www-form-urlencoded";
    return request;
}

Request downloadRequest(const QUrl &url)
{
    Request request;
    request.url = url;
    return request;
}

std::optional<double> parseVersion(QStringView text)
{
    const QStringView t = text.trimmed();
    // Built by hand rather than through QLocale or strtod: both follow the
    // user's locale, and the answer always uses ",".
    std::string number;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        number += char(t[i++].unicode());
    bool digits = false;
    bool comma = false;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c >= u'0' && c <= u'9') {
            number += char(c);
            digits = true;
        } else if (c == u',' && !comma) {
            number += '.';
            comma = true;
        } else {
            return std::nullopt;
        }
    }
    // Catches empty text, a lone sign and a lone comma; past this point number is not empty, which
    // front() below relies on.
    if (!digits)
        return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus.
    if (number.front() == '+')
        number.erase(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A value out of double's range is reported through ec and counts as no number. A comma at
    // either end is fine: "3," is parsed as "3." and ",5" as ".5".
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

QString shownLabel(const QString &label)
{
    if (label.size() <= MaxLabelLength)
        return label;
    // Leaves room for the three dots: a label of 101 characters keeps 97 and comes out 100 long,
    // or 99 when the cut would split a pair.
    qsizetype cut = MaxLabelLength - 3;
    // Never half a surrogate pair.
    if (label[cut - 1].isHighSurrogate())
        --cut;
    return label.left(cut) + u"..."_s;
}

QStringList answerLines(QByteArrayView body)
{
    // The cut comes before the split, so the limit of four lines is tested only on the bytes kept.
    body = body.first(std::min(body.size(), MaxAnswerBytes));
    QStringList lines = splitTextLines(textcodec::decodeCell(body));
    if (lines.size() > 4)
        lines = QStringList{u"1"_s, u" "_s};
    return lines;
}

Answer readAnswer(QByteArrayView body)
{
    Answer answer;
    answer.lines = answerLines(body);
    if (!answer.lines.isEmpty())
        answer.updateVersion = answer.lines[0];
    if (answer.lines.size() > 1)
        answer.updateName = shownLabel(answer.lines[1]);
    // Verdict starts as ServerError, and each early return here relies on that. The lines, version
    // and label found so far are still handed back with it.
    if (answer.lines.size() < 2)
        return answer;

    const std::optional<double> theirs = parseVersion(answer.updateVersion);
    if (!theirs)
        return answer;
    const double ours = *parseVersion(ownVersion());
    // Equal versions count as not new. This needs only two lines, whereas a newer version also
    // needs the file name and address.
    if (ours >= *theirs) {
        answer.verdict = Verdict::NotNew;
        return answer;
    }
    // Offering a download that names no file or address could only fail later.
    if (answer.lines.size() < 4)
        return answer;
    answer.verdict = Verdict::NewVersion;
    return answer;
}

bool isProtectedName(const QString &fileName, const QString &executableName)
{
    const QString names[] = {executableName, u"settings.cfg"_s, u"search.egs"_s, u"lang"_s};
    for (const QString &name : names) {
        // Skipping an empty name keeps an omitted executableName from taking part in the
        // comparison.
        if (!name.isEmpty() && fileName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Result<DownloadTarget> downloadTarget(const QStringList &lines, const QString &programFolder,
                                      const QString &executableName)
{
    if (lines.size() < 4)
        return failure(u"The answer names no file and address."_s);

    DownloadTarget target;
    const QString &name = lines[2];
    // The later of the two separators wins: in "a/b\c.zip" they stand at 1 and 3, so the name
    // starts at 4. With neither, both searches give -1 and the whole line is the name.
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    target.fileName = name.mid(cut + 1);
    if (target.fileName.isEmpty() || target.fileName == u"."_s || target.fileName == u".."_s)
        return failure(u"The answer names no usable file name."_s);
    const bool control = std::any_of(target.fileName.cbegin(), target.fileName.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
    });
    if (control)
        return failure(u"The answer names a file with a control character."_s);
    if (isProtectedName(target.fileName, executableName))
        return failure(u"The answer names one of the program's own files."_s);

    const QUrl url(lines[3].trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != u"http"_s && scheme != u"https"_s))
        return failure(u"The download address is not an http or https address."_s);

    target.url = url;
    target.filePath = programFolder + target.fileName;
    return target;
}

QString progressCaption(const QString &label, const QString &downText, qint64 totalSize,
                        qint64 readSize)
{
    // Integer division drops the remainder: 2000000 bytes show as 1953 KB and 600000 as 585 KB.
    return QLatin1String(maker::ProductName) + u" - v"_s + label + u' ' + downText + u": "_s
        + QString::number(totalSize / 1024) + u" KB / "_s + QString::number(readSize / 1024)
        + u" KB"_s;
}

QString doneMessage(const QString &locationLine, const QString &programFolder,
                    const QString &odirText)
{
    return locationLine + u'\n' + programFolder + u'\n' + odirText;
}

} // namespace updatecheck
