// The server's answer to the update check and where a download may go.

#include "fuzzsupport.h"
#include "online/updatecheck.h"

#include <QDir>

#include <cmath>
#include <cstring>

using fuzzsupport::Input;
using namespace updatecheck;

namespace {

// "," numbers as the answer writes them, read by a second route.
std::optional<double> modelVersion(QStringView text)
{
    // Blanks around the number do not count, so " 1,5 " goes on as "1,5" and ends as 1.5.
    const QString t = text.trimmed().toString();
    qsizetype i = 0;
    // One leading sign is stepped over here but stays in the text for the conversion below. A
    // second sign meets the loop and gives no number.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    bool digit = false;
    int commas = 0;
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t[j] >= u'0' && t[j] <= u'9')
            digit = true;
        else if (t[j] == u',')
            ++commas;
        else
            return std::nullopt;
    }
    // A lone "," or "+" has no digit, and "1,2,3" has two commas; neither is a number.
    if (!digit || commas > 1)
        return std::nullopt;
    QString c = t;
    c.replace(u',', u'.');
    if (c.endsWith(u'.'))
        c.chop(1);
    bool ok = false;
    const double v = c.toDouble(&ok);
    // A digit string too long for a double counts as no number, not as infinity.
    if (!ok || std::isinf(v))
        return std::nullopt;
    return v;
}

} // namespace

// The first 16 bytes of the input give total and read, the rest is the server's answer. With fewer
// bytes the copies fill only part of the two numbers and what is left stays zero. Both may come
// out negative or huge, and the caption must still end in " KB".
FUZZ_TARGET
{
    Input in(data, size);
    qint64 total = 0, read = 0;
    const QByteArray sizes = in.take(16);
    std::memcpy(&total, sizes.constData(), std::size_t(std::min<qsizetype>(8, sizes.size())));
    if (sizes.size() > 8)
        std::memcpy(&read, sizes.constData() + 8, std::size_t(sizes.size() - 8));
    const QByteArray body = in.rest();

    const QStringList lines = answerLines(body);
    FUZZ_CHECK(lines.size() <= 4);
    const Answer answer = readAnswer(body);
    FUZZ_CHECK(answer.lines == lines);
    FUZZ_CHECK(answer.updateVersion == lines.value(0));
    // The label is shown whole up to its limit, else cut with "..." after it.
    const QString label = lines.value(1);
    FUZZ_CHECK(answer.updateName.size() <= MaxLabelLength);
    FUZZ_CHECK(label.size() <= MaxLabelLength ? answer.updateName == label
                                              : answer.updateName.endsWith(QStringLiteral("..."))
                                                    && label.startsWith(answer.updateName.chopped(3)));
    for (const QString &line : lines) {
        // Both readings must first agree on whether the line is a number at all; then the values
        // must be equal to the last bit, without tolerance.
        const std::optional<double> ours = parseVersion(line);
        const std::optional<double> model = modelVersion(line);
        FUZZ_CHECK(ours.has_value() == model.has_value());
        if (ours)
            FUZZ_CHECK(*ours == *model);
    }
    if (answer.verdict != Verdict::ServerError)
        FUZZ_CHECK(lines.size() >= 2 && parseVersion(lines[0]));
    if (answer.verdict == Verdict::NewVersion)
        FUZZ_CHECK(lines.size() == 4);

    // A download lands directly in the program folder, under a name that is
    // none of the program's own files, from an http or https address.
    const QString folder = QStringLiteral("/opt/varnelo/");
    const Result<DownloadTarget> target = downloadTarget(lines, folder, QStringLiteral("varnelo"));
    if (target) {
        FUZZ_CHECK(lines.size() >= 4);
        const QString name = target->fileName;
        FUZZ_CHECK(!name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\'));
        FUZZ_CHECK(target->filePath == folder + name);
        // cleanPath resolves "." and ".." parts, so a name that climbed out of the folder would
        // lose the prefix here.
        FUZZ_CHECK(QDir::cleanPath(target->filePath).startsWith(folder));
        FUZZ_CHECK(!isProtectedName(name, QStringLiteral("varnelo")));
        for (const char *own : {"varnelo", "settings.cfg", "search.egs", "lang"})
            FUZZ_CHECK(name.compare(QLatin1String(own), Qt::CaseInsensitive) != 0);
        const QString scheme = target->url.scheme();
        FUZZ_CHECK((scheme == u"http" || scheme == u"https") && !target->url.host().isEmpty());
    } else {
        // A refusal must say why; an empty error text counts as a failure.
        FUZZ_CHECK(!target.error().isEmpty());
    }

    const QString caption = progressCaption(lines.value(1), lines.value(2), total, read);
    FUZZ_CHECK(caption.endsWith(QStringLiteral(" KB")));
    return 0;
}
