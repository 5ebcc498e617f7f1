/*
 * Runs the update check and the download as two background transfers driven by the signals of
 * their replies. check() posts the question, gathers a bounded answer and has it judged; if a new
 * version is offered and the user agrees, download() follows. Its blocks go into a SafeFile that
 * is committed only when the stored bytes match the announced length. The reply pointers double as
 * busy flags, and each finished handler clears its own before any message is shown, so a new
 * transfer can start from there.
 */
#include "ui/updateclient.h"

#include "base/programfolder.h"
#include "language/languagetexts.h"
#include "base/safefile.h"
#include "online/updatecheck.h"
#include "ui/formglobals.h"
#include "ui/overwritequestion.h"
#include "ui/prompter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <utility>

namespace {

// A server that stops sending for this long is taken as gone.
constexpr int TransferTimeoutMs = 30000;

QNetworkRequest networkRequest(const updatecheck::Request &request)
{
    QNetworkRequest out(request.url);
    out.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(request.userAgent));
    out.setRawHeader("Accept", request.accept);
    if (!request.contentType.isEmpty())
        out.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(request.contentType));
    // Both directions are closed: the reply is neither taken from a cache nor stored in one.
    if (!request.useCache) {
        out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    // A timeout ends the reply with an error, so the finished handler runs and the busy flag
    // clears; otherwise a silent server could block later attempts.
    out.setTransferTimeout(TransferTimeoutMs);
    return out;
}

// Errors of the connection itself or of the protocol; an HTTP error status
// still brings a body, which counts as the answer.
bool transportFailed(QNetworkReply::NetworkError error)
{
    // The first range takes in refused connections, timeouts and proxy errors, the second protocol
    // failures. A 404 or 500 status falls in neither, nor does NoError, which lies below the
    // first.
    return (error >= QNetworkReply::ConnectionRefusedError && error < QNetworkReply::ContentAccessDenied)
        || (error >= QNetworkReply::ProtocolUnknownError && error < QNetworkReply::InternalServerError);
}

} // namespace

UpdateClient::UpdateClient(QNetworkAccessManager &HTTPGet1, QNetworkAccessManager &HTTPGet2, UpdateState &state,
                           std::function<void(const QString &)> setCaption, const LanguageTexts &texts,
                           std::function<Prompter &()> prompter)
    : m_HTTPGet1(HTTPGet1), m_HTTPGet2(HTTPGet2), m_state(state), m_setCaption(std::move(setCaption)),
      m_texts(texts), m_prompter(std::move(prompter))
{
}

UpdateClient::~UpdateClient()
{
    // A download cut short by the end of the program leaves nothing behind.
    if (m_download) {
        // Disconnected first, because abort() emits finished() and downloadFinished() would then
        // show a message from an object being destroyed.
        m_download->disconnect(this);
        m_download->abort();
    }
}

QString UpdateClient::text(const char16_t *key) const
{
    return m_texts.text(QStringView(key));
}

void UpdateClient::check(const QString &server)
{
    if (checking())
        return;
    const updatecheck::Request request = updatecheck::versionRequest(server);
    m_answerBody.clear();
    m_answerCut = false;
    m_answer = m_HTTPGet1.post(networkRequest(request), request.body);
    // Qt would otherwise keep whatever the server sends.
    m_answer->setReadBufferSize(updatecheck::MaxAnswerBytes);
    connect(m_answer, &QNetworkReply::readyRead, this, &UpdateClient::answerReadyRead);
    connect(m_answer, &QNetworkReply::finished, this, &UpdateClient::answerFinished);
}

void UpdateClient::answerReadyRead()
{
    if (m_answerCut)
        return;
    // Reads no more than the room left: with room for 100 bytes and 300 waiting, 100 are taken and
    // the other 200 cause the cut below.
    m_answerBody += m_answer->read(updatecheck::MaxAnswerBytes - m_answerBody.size());
    if (m_answerBody.size() >= updatecheck::MaxAnswerBytes && m_answer->bytesAvailable() > 0) {
        // More than any answer needs: the rest is not waited for.
        m_answerCut = true;
        // abort() can run answerFinished() before it returns, so the flag is set beforehand and
        // m_answer must not be used afterwards.
        m_answer->abort();
    }
}

void UpdateClient::answerFinished()
{
    QNetworkReply *reply = m_answer;
    m_answer = nullptr;
    reply->deleteLater();
    // The last bytes may still be unread when the reply finishes; after a cut the body is already
    // full.
    if (!m_answerCut)
        m_answerBody += reply->read(updatecheck::MaxAnswerBytes - m_answerBody.size());
    const QByteArray body = std::exchange(m_answerBody, {});
    // A cut answer carries the error of our own abort(), so it is judged by its body alone.
    if ((!m_answerCut && transportFailed(reply->error())) || body.isEmpty())
        HTTPGet1Error();
    else
        HTTPGet1DoneString(body);
}

void UpdateClient::HTTPGet1DoneString(const QByteArray &Result)
{
    m_setCaption({});
    const updatecheck::Answer answer = updatecheck::readAnswer(Result);
    // Stored before the verdict is acted on, because the download's caption and closing message
    // take the name from m_state.
    m_state.UpdateVersion = answer.updateVersion;
    m_state.UpdateName = answer.updateName;
    switch (answer.verdict) {
    // An answer that arrived but reports an error ends in the same message as no connection.
    case updatecheck::Verdict::ServerError:
        HTTPGet1Error();
        return;
    case updatecheck::Verdict::NotNew:
        m_prompter().information(text(u"updates"), text(u"notnew"));
        return;
    case updatecheck::Verdict::NewVersion:
        if (m_prompter().question(text(u"updates"),
                                  language::fillIn(text(u"newversion"), answer.updateName)))
            download(answer.lines);
        return;
    }
}

void UpdateClient::HTTPGet1Error()
{
    m_prompter().warning(text(u"updates"), text(u"server"));
}

void UpdateClient::download(const QStringList &answerLines)
{
    if (downloading())
        return;
    const QString folder = programFolders().downloads;
    // The download folder may not exist yet; a folder that cannot be made
    // fails the download when the file is opened below.
    QDir().mkpath(folder);
    const Result<updatecheck::DownloadTarget> target = updatecheck::downloadTarget(
        answerLines, folder, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!target) {
        HTTPGet2Error();
        return;
    }
    // Asked before the file is opened, so a refusal leaves the existing file as it is.
    if (QFileInfo::exists(target->filePath)
        && !m_prompter().question(text(u"updates"), language::fillIn(text(u"overwrite"), target->filePath))) {
        m_prompter().information(text(u"updates"), text(u"notdown"));
        return;
    }
    m_file = std::make_unique<SafeFile>(target->filePath);
    // Opened before the request is sent, so a target that cannot be written costs no transfer.
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_file.reset();
        HTTPGet2Error();
        return;
    }
    m_received = 0;
    m_failed = false;

    QNetworkRequest request = networkRequest(updatecheck::downloadRequest(target->url));
    // The bytes as sent: the Content-Length check counts them, and a file is
    // never unpacked on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    m_download = m_HTTPGet2.get(request);
    connect(m_download, &QNetworkReply::readyRead, this, &UpdateClient::downloadReadyRead);
    // Qt gives -1 as total when the size is unknown; no progress is shown then. The handler takes
    // the two numbers in the opposite order.
    connect(m_download, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total > 0)
            HTTPGet2Progress(total, received);
    });
    connect(m_download, &QNetworkReply::finished, this, &UpdateClient::downloadFinished);
}

void UpdateClient::downloadReadyRead()
{
    // store() has set m_failed by now, so the call from downloadFinished() writes nothing more.
    // That handler also releases m_file and clears m_download, so nothing may use them after the
    // abort.
    if (!store(m_download))
        m_download->abort(); // finishes the reply, which reports the failure
}

bool UpdateClient::store(QNetworkReply *reply)
{
    // True although nothing is written: the failure was reported once, and downloadComplete()
    // still sees m_failed.
    if (m_failed)
        return true;
    const QByteArray block = reply->readAll();
    // A short write counts as a failure, so m_received adds up only blocks stored in full.
    if (m_file->write(block) != block.size()) {
        m_failed = true;
        return false;
    }
    m_received += block.size();
    return true;
}

bool UpdateClient::downloadComplete(QNetworkReply *reply)
{
    if (m_failed || reply->error() != QNetworkReply::NoError)
        return false;
    // An error page is no new version, even when it arrives whole.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        return false;
    // Without an announced length the download counts as incomplete, as it does when 5000 bytes
    // were announced and 4999 stored.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && m_received == length.toLongLong();
}

void UpdateClient::downloadFinished()
{
    QNetworkReply *reply = m_download;
    m_download = nullptr;
    reply->deleteLater();
    // Takes in bytes that no readyRead handler has fetched; they must be counted before the length
    // is compared.
    store(reply);
    // commit() is tried only for a complete file, and its own failure also leads to
    // cancelWriting() and the error message.
    const bool complete = downloadComplete(reply) && m_file->commit();
    if (!complete)
        m_file->cancelWriting();
    m_file.reset();
    if (complete)
        HTTPGet2DoneFile();
    else
        HTTPGet2Error();
}

void UpdateClient::HTTPGet2Progress(qint64 TotalSize, qint64 Readed)
{
    m_setCaption(updatecheck::progressCaption(m_state.UpdateName, text(u"down"), TotalSize, Readed));
}

void UpdateClient::HTTPGet2DoneFile()
{
    const QString folder = programFolders().downloads;
    const QString message =
        updatecheck::doneMessage(language::fillIn(text(u"location"), m_state.UpdateName),
                                 QDir::toNativeSeparators(folder), text(u"odir"));
    if (m_prompter().informationQuestion(text(u"updates"), message))
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    // Comes after the question, so the last progress caption stays while the message is open.
    m_setCaption({});
}

// download() also calls this before any transfer has begun, so it must not rely on m_download or
// m_file.
void UpdateClient::HTTPGet2Error()
{
    m_prompter().warning(text(u"updates"), text(u"downfail"));
    m_setCaption({});
}
