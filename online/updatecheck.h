#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

// The update check without the network: what is asked of the maker's server,
// how its answer is read, and where an offered download may go. The client in
// the window sends the requests and shows the messages these results name.
namespace updatecheck {

// The maker's host that answers at DefaultServer + "/version.php".
inline constexpr char DefaultServer[] = "https://varnelo.quennet.example";

// Where the update check asks: the server settings.cfg names (Main/UpdateServer)
// unless that is empty, else DefaultServer.
QString serverAddress(const QString &configured);

struct Request {
    enum class Method { Get, Post };
    Method method = Method::Get;
    QUrl url;
    QByteArray body;        // sent only with Post
    QByteArray contentType; // empty with Get
    QByteArray userAgent = "UtilMind HTTPGet";
    QByteArray accept = "*/*";
    bool useCache = false;  // never answered from a cache
};

// The version question: POST "app=varnelo" as a form to server + "/version.php".
// A trailing "/" of server is dropped so the path is not doubled.
Request versionRequest(const QString &server);

// The download of an accepted new version.
Request downloadRequest(const QUrl &url);

// A decimal number with "," as the decimal separator, whatever the locale:
// optional blanks, an optional sign, digits with at most one ",", at least one
// digit. nullopt for anything else ("2.3" and "2,3,1" are not numbers here).
std::optional<double> parseVersion(QStringView text);

// The most of an answer that is read: four short lines fit many times over,
// and a server that sends more is not kept waiting on (what follows is not
// fetched).
inline constexpr qsizetype MaxAnswerBytes = 64 * 1024;
// The most of the version's label (line 2) that is kept and shown; a longer
// one ends in "...".
inline constexpr qsizetype MaxLabelLength = 100;

// The label as shown: cut to MaxLabelLength characters.
QString shownLabel(const QString &label);

// The answer's lines; an answer of more than four lines (an error page, say)
// becomes the two lines "1" and " ", which never name a newer version.
QStringList answerLines(QByteArrayView body);

enum class Verdict {
    ServerError, // show the `server` message, as for no connection
    NotNew,      // show `notnew`
    NewVersion,  // ask `newversion` with UpdateName
};

struct Answer {
    Verdict verdict = Verdict::ServerError;
    QStringList lines;
    QString updateVersion; // line 1 (empty when there is none)
    QString updateName;    // line 2, the label shown to the user (see shownLabel)
};

// Reads the server's answer (its first MaxAnswerBytes). An empty answer, fewer than two lines, a first
// line that is not a number, or a newer version without the four lines that
// say where to fetch it, are all a ServerError.
Answer readAnswer(QByteArrayView body);

struct DownloadTarget {
    QUrl url;         // line 4; only http and https are accepted
    QString fileName; // last component of line 3
    QString filePath; // programFolder + fileName
};

// Where an accepted download comes from and goes to. Only the part of line 3
// after its last "/" or "\" is used, so the file always lands directly in
// programFolder (which ends with a separator). A name that is then empty, "."
// or "..", that holds a control character (C0, DEL, C1, a line or paragraph
// separator, a format character such as a direction override), a protected
// name (see isProtectedName), an address in line 4 that
// is not http or https, or an answer without those lines fails with why (the
// user sees `downfail`).
Result<DownloadTarget> downloadTarget(const QStringList &lines, const QString &programFolder,
                                      const QString &executableName = {});

// Whether a download named fileName would replace one of the program's own
// files: the executable (executableName, its file name), settings.cfg,
// search.egs or the lang folder. Compared without regard to case, so that a
// case-insensitive file system gives no way around it.
bool isProtectedName(const QString &fileName, const QString &executableName);

// The window's caption while a download runs, for example
// "Varnelo - v3.0 download: 1953 KB / 585 KB"; downText is the current
// language's text of `down`. Sizes are whole kilobytes, the total first.
QString progressCaption(const QString &label, const QString &downText, qint64 totalSize,
                        qint64 readSize);

// The question after a finished download: the `location` line (its %s already
// replaced by the label), the program folder and the `odir` text, joined by LF.
QString doneMessage(const QString &locationLine, const QString &programFolder,
                    const QString &odirText);

} // namespace updatecheck
