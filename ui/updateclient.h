#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class LanguageTexts;
class Prompter;
class QNetworkAccessManager;
class QNetworkReply;
class SafeFile;
struct UpdateState;

// The update check and the download of a new version, over the window's two
// network managers: HTTPGet1 asks the maker's server, HTTPGet2 fetches the
// file. Both run in the background; the handlers run on the UI thread when a
// transfer ends and are the only code that touches the caption during an
// update and the window's UpdateVersion and UpdateName.
class UpdateClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateClient)

public:
    // Everything given must outlive the client; texts are read when a message
    // is shown, so they follow the language. setCaption shows a text in the
    // window's caption; an empty text puts the window's own caption back.
    // prompter is asked each time, so a prompter replaced later is used.
    UpdateClient(QNetworkAccessManager &HTTPGet1, QNetworkAccessManager &HTTPGet2, UpdateState &state,
                 std::function<void(const QString &)> setCaption, const LanguageTexts &texts,
                 std::function<Prompter &()> prompter);
    ~UpdateClient() override;

    // Asks server (scheme and host) for the newest version. Ignored while the
    // last question is still unanswered.
    void check(const QString &server);
    // Fetches the version the answer's lines offer into the program folder.
    // Ignored while a download runs.
    void download(const QStringList &answerLines);

    bool checking() const { return !m_answer.isNull(); }
    bool downloading() const { return !m_download.isNull(); }

    // The answer arrived (at least one byte of it).
    void HTTPGet1DoneString(const QByteArray &Result);
    // No connection, a failed request or an empty answer.
    void HTTPGet1Error();
    // A block of the download arrived; TotalSize is its Content-Length.
    void HTTPGet2Progress(qint64 TotalSize, qint64 Readed);
    // The whole file is in place.
    void HTTPGet2DoneFile();
    // The download failed and nothing was stored.
    void HTTPGet2Error();

private:
    void answerReadyRead();
    void answerFinished();
    void downloadReadyRead();
    void downloadFinished();
    // Appends what reply has brought to the file; false when writing failed.
    bool store(QNetworkReply *reply);
    bool downloadComplete(QNetworkReply *reply);
    QString text(const char16_t *key) const;

    QNetworkAccessManager &m_HTTPGet1;
    QNetworkAccessManager &m_HTTPGet2;
    UpdateState &m_state;
    std::function<void(const QString &)> m_setCaption;
    const LanguageTexts &m_texts;
    std::function<Prompter &()> m_prompter;
    QPointer<QNetworkReply> m_answer;
    QByteArray m_answerBody; // at most updatecheck::MaxAnswerBytes
    bool m_answerCut = false; // the server sent more; the rest was not read
    QPointer<QNetworkReply> m_download;
    // Written beside the target and renamed over it only when complete.
    std::unique_ptr<SafeFile> m_file;
    qint64 m_received = 0;
    bool m_failed = false;
};
