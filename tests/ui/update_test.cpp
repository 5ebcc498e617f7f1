/*
 * Drives the update check of an open window against a loopback HTTP server and compares the
 * questions asked, the files written, the requests sent and the window's captions. A test stores a
 * version answer and a file as routes, queues replies in the prompter, starts the check and waits
 * until a given number of questions has come. The stub answers from the test's own event loop, so
 * a wait has to keep that loop running; a blocking one would never see a reply. The fixture puts
 * the stub's address into settings.cfg, catches requests to open a folder and records each title
 * change.
 */
#include "formfixture.h"

#include "ui/updateclient.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A small HTTP server on 127.0.0.1 that answers each path with a canned
// response and records what it was asked.
class HttpStub final : public QObject
{
    Q_OBJECT

public:
    // The tests fill this by position, as in {"200 OK", content, {}, true}, so the order of the
    // fields matters. An empty pair of braces in third place leaves the length unset.
    struct Response {
        QByteArray status = "200 OK";
        QByteArray body;
        // The Content-Length sent: the body's size when unset, none when -1.
        std::optional<qint64> contentLength;
        // Sends half the body, waits, then the rest, so a transfer is seen running.
        bool slow = false;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        // The request line and the headers, without the blank line that ends them.
        QByteArray head;
        QByteArray body;
    };

    // Keyed by the path just as it stands in the request line. A path without an entry is answered
    // with 404.
    QHash<QByteArray, Response> routes;
    // In order of arrival, one entry for each request that came in whole. Tests count these to
    // prove that nothing was fetched.
    QList<Request> requests;

    HttpStub()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HttpStub::accept);
        // No port is given, so the system picks a free one; base() can name it only once the
        // server listens.
        m_server.listen(QHostAddress::LocalHost);
    }

    QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }

    // Finds a header whatever the case of its name. The value starts after the first colon, so
    // colons inside it survive, and trimming takes off the "\r" that splitting at "\n" leaves
    // behind. A line without a colon, such as "POST /version.php HTTP/1.1", is passed over. An
    // absent header gives an empty array.
    QByteArray header(const Request &request, const QByteArray &name) const
    {
        for (const QByteArray &line : request.head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Runs at each readyRead and returns early until the whole request has arrived, since TCP may
    // deliver it in pieces. First the blank line after the headers has to be there, then as many
    // body bytes as Content-Length names.
    void readFrom(QTcpSocket *socket)
    {
        // A reference into the hash, so a partial request is kept for the next call. It dangles
        // once the entry is removed below, which is why head and body are copied out before that.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        request.head = buffer.left(end);
        const QList<QByteArray> first = request.head.left(request.head.indexOf("\r\n")).split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        // Without the header this is 0, so a GET is complete at its blank line.
        const qint64 length = header(request, "Content-Length").toLongLong();
        // The 4 stands for "\r\n\r\n". With a head of 120 bytes and the 11 bytes of "app=varnelo",
        // the request is whole at 120 + 4 + 11 = 135 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        // Recorded before the reply is written, so a test woken by the reply already finds the
        // request here.
        requests.append(request);
        respond(socket, routes.value(request.path, Response{"404 Not Found", {}, {}, false}));
    }

    void respond(QTcpSocket *socket, const Response &response)
    {
        QByteArray head = "HTTP/1.1 " + response.status + "\r\nConnection: close\r\n";
        // A length larger than the body promises bytes that never come, which is how a broken
        // transfer is staged.
        const qint64 length = response.contentLength.value_or(response.body.size());
        if (length >= 0)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        socket->write(head + "\r\n");
        if (!response.slow) {
            socket->write(response.body);
            // Qt closes the socket only after the pending bytes have been written, so the body is
            // not cut off here.
            socket->disconnectFromHost();
            return;
        }
        const qsizetype half = response.body.size() / 2;
        socket->write(response.body.left(half));
        // The client may hang up during the pause, and the socket then deletes itself. The guarded
        // pointer turns null in that case, where a plain one would dangle.
        QPointer<QTcpSocket> alive(socket);
        // With the stub as context object, the timer's call is dropped if the stub is destroyed
        // first.
        QTimer::singleShot(400, this, [alive, rest = response.body.mid(half)] {
            if (!alive)
                return;
            alive->write(rest);
            alive->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Takes the folder the window asks the desktop to open.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Has to stay a slot of this name: the desktop services call it through the meta-object by the
    // string "open".
    void open(const QUrl &url) { urls.append(url); }
};

// Makes repeatable content in which lost or shifted blocks show up. Byte i is the low byte of i *
// 7919 + i / 251: byte 0 is 0, byte 1 is 239, byte 2 is 222. The second term keeps the pattern
// from repeating every 256 bytes; byte 256 is 1, not 0. The 64-bit product matters, because 300 *
// 1024 * 7919 is beyond a 32-bit int.
QByteArray bytesOfSize(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((qint64(i) * 7919 + i / 251) & 0xff);
    return bytes;
}

class UpdateTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The handler holds for the whole process, so TearDown has to take it away again before
        // the catcher is destroyed.
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        // The window exists by now, so the tests rely on an address written after its creation
        // still being picked up by the next check.
        pointAt(server.base());
        // The catcher serves as context object, which ends the connection when the fixture's
        // members go.
        QObject::connect(form.get(), &QWidget::windowTitleChanged, &catcher,
                [this](const QString &title) { captions.append(title); });
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        FormTest::TearDown();
    }

    void pointAt(const QString &address)
    {
        write(u"settings.cfg"_s, "[Main]\r\nUpdateServer=" + address.toUtf8() + "\r\n");
    }

    // The version answer offering label, stored as name, fetched from path.
    void offer(const QByteArray &label, const QByteArray &name, const QByteArray &path,
               const HttpStub::Response &file)
    {
        // The answer has four lines: version number with a decimal comma, label, file name,
        // address. Name and path are given separately, so a test can offer a name unlike the one
        // the address ends in. Only the body is set; the first access creates the route with its
        // default status.
        server.routes["/version.php"].body = "2,3\r\n" + label + "\r\n" + name + "\r\n"
            + server.base().toUtf8() + path + "\r\n";
        server.routes[path] = file;
    }

    // Runs the check and waits until the window has asked count questions.
    void checkAndWait(size_t count)
    {
        form->Checkversion1Click();
        // Waits for at least count questions, counted from the start of the list. A test that
        // checks twice therefore clears the list in between, or the wait would end at once. A
        // timeout is recorded as a failure but does not stop the test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return prompter->asked.size() >= count; }, 15000))
            << prompter->asked.size();
    }

    UpdateClient *client() const { return &form->updateClient(); }

    QStringList filesInProgramFolder() const
    {
        // Hidden files are listed too, so a temporary file left by a download would be noticed.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    HttpStub server;
    UrlCatcher catcher;
    QStringList captions;
};

struct NotNewCase {
    const char *answer;
    FakePrompter::Kind kind;
    QString text;
};

TEST_F(UpdateTest, AnswersThatOfferNothing)
{
    // Information means the answer was understood but offers nothing newer, Warning that it could
    // not be used. Read as a decimal, "2,10" is 2.1 and so lies below the 2,3 that other tests
    // offer as new; that case also ends its lines with a bare "\n".
    const NotNewCase cases[] = {
        {"2,2\r\n2.2\r\nv.bin\r\nhttp://127.0.0.1/v.bin\r\n", FakePrompter::Kind::Information,
         u"There is no new version available this time!"_s},
        // More than four lines (an error page, say) never offer a version.
        {"9,9\r\n9.9\r\nv.bin\r\nhttp://127.0.0.1/v.bin\r\nmore\r\n", FakePrompter::Kind::Information,
         u"There is no new version available this time!"_s},
        {"2,10\n2.10\n", FakePrompter::Kind::Information, u"There is no new version available this time!"_s},
        // "." is no decimal separator here, and a lone line says nothing.
        {"2.3\r\n2.3\r\nv.bin\r\nhttp://127.0.0.1/v.bin\r\n", FakePrompter::Kind::Warning,
         u"Unable to connect Quennet server."_s},
        {"<html>", FakePrompter::Kind::Warning, u"Unable to connect Quennet server."_s},
        {"", FakePrompter::Kind::Warning, u"Unable to connect Quennet server."_s},
    };
    for (const NotNewCase &c : cases) {
        SCOPED_TRACE(c.answer);
        prompter->asked.clear();
        server.routes["/version.php"].body = c.answer;
        checkAndWait(1);
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_EQ(prompter->asked[0].kind, c.kind);
        EXPECT_EQ(prompter->asked[0].caption, u"Updates"_s);
        EXPECT_EQ(prompter->asked[0].text, c.text);
    }
    // The form of the version request is checked once, on the first of the requests gathered by
    // the loop.
    ASSERT_FALSE(server.requests.isEmpty());
    const HttpStub::Request &request = server.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/version.php");
    EXPECT_EQ(request.body, "app=varnelo");
    EXPECT_EQ(server.header(request, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(server.header(request, "User-Agent"), "UtilMind HTTPGet");
    EXPECT_EQ(server.header(request, "Accept"), "*/*");
    EXPECT_EQ(form->windowTitle(), u"Varnelo"_s);
}

TEST_F(UpdateTest, ErrorStatusPageCountsAsTheAnswer)
{
    // Five lines of body fall under the rule for answers of more than four lines. Information is
    // expected, not Warning, which shows that the status 500 is not taken for a failed connection.
    server.routes["/version.php"] = {"500 Internal Server Error", "a\r\nb\r\nc\r\nd\r\ne\r\n", {}, false};
    checkAndWait(1);
    EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Information);
    EXPECT_EQ(prompter->asked[0].text, u"There is no new version available this time!"_s);
}

TEST_F(UpdateTest, NoServerGivesTheServerMessage)
{
    quint16 closedPort = 0;
    {
        // The probe gets a free port from the system and gives it up at the end of the block, so a
        // connection to it should be refused at once.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    pointAt(u"http://127.0.0.1:%1"_s.arg(closedPort));
    // A caption unlike the default one, so that a reset to "Varnelo" would be noticed.
    form->setWindowTitle(u"Varnelo - something"_s);
    checkAndWait(1);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Warning);
    EXPECT_EQ(prompter->asked[0].caption, u"Updates"_s);
    EXPECT_EQ(prompter->asked[0].text, u"Unable to connect Quennet server."_s);
    // The caption is not the check's to touch when nothing answered.
    EXPECT_EQ(form->windowTitle(), u"Varnelo - something"_s);
}

TEST_F(UpdateTest, NewVersionDownloadsIntoTheProgramFolderWithProgress)
{
    const QByteArray content = bytesOfSize(300 * 1024);
    // The file already there is what brings up the second of the three questions.
    write(u"varnelo-3.0.bin"_s, "the old one");
    // Sent slowly: the 400 ms pause between the halves leaves time for the progress caption to
    // appear.
    offer("3.0", "varnelo-3.0.bin", "/files/varnelo-3.0.bin", {"200 OK", content, {}, true});
    // Yes to the download, to overwriting and to opening the folder.
    prompter->answers = {true, true, true};
    checkAndWait(3);

    ASSERT_EQ(prompter->asked.size(), 3u);
    EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Question);
    EXPECT_EQ(prompter->asked[0].caption, u"Updates"_s);
    EXPECT_EQ(prompter->asked[0].text, u"New 3.0 version available, download now?"_s);
    EXPECT_EQ(prompter->asked[1].kind, FakePrompter::Kind::Question);
    EXPECT_EQ(prompter->asked[1].caption, u"Updates"_s);
    EXPECT_EQ(prompter->asked[1].text, path(u"varnelo-3.0.bin"_s) + u" exists. Overwrite this file?"_s);
    // The report of a finished download: information icon, Yes and No.
    EXPECT_EQ(prompter->asked[2].kind, FakePrompter::Kind::InformationQuestion);
    EXPECT_EQ(prompter->asked[2].caption, u"Updates"_s);
    EXPECT_EQ(prompter->asked[2].text,
              u"New 3.0 version download to:\n"_s + QDir::toNativeSeparators(dir.path() + u'/')
                  + u"\nOpen directory?"_s);
    EXPECT_EQ(read(u"varnelo-3.0.bin"_s), content);
    EXPECT_EQ(form->state.update.UpdateVersion, u"2,3"_s);
    EXPECT_EQ(form->state.update.UpdateName, u"3.0"_s);

    // The size is fixed, 307200 / 1024 = 300 KB. The figure after the slash depends on how the
    // bytes arrive, so the test leaves it open.
    const bool progressShown = std::any_of(captions.begin(), captions.end(), [](const QString &c) {
        return c.startsWith(u"Varnelo - v3.0 download: 300 KB / "_s) && c.endsWith(u" KB"_s);
    });
    EXPECT_TRUE(progressShown) << captions.join(u" | "_s).toStdString();
    EXPECT_EQ(form->windowTitle(), u"Varnelo"_s);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(dir.path() + u'/'));
    EXPECT_EQ(server.requests.last().method, "GET");
    EXPECT_EQ(server.header(server.requests.last(), "User-Agent"), "UtilMind HTTPGet");
}

TEST_F(UpdateTest, NoFetchesNothing)
{
    offer("3.0", "v.bin", "/v.bin", {"200 OK", "data", {}, false});
    // No reply is queued, so the test relies on the prompter then answering no.
    checkAndWait(1);
    // That something does not happen cannot be waited for; the pause gives an unwanted fetch time
    // to reach the stub.
    QTest::qWait(200);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_FALSE(QFile::exists(path(u"v.bin"_s)));
    EXPECT_EQ(form->windowTitle(), u"Varnelo"_s);
}

TEST_F(UpdateTest, NameWithFolderPartsLandsInTheProgramFolder)
{
    // The name mixes "/" and "\". Both have to count as separators for just "varnelo.bin" to
    // remain.
    offer("3.0", "../elsewhere/sub\\varnelo.bin", "/v.bin", {"200 OK", "payload", {}, false});
    // Yes to the download, no to opening the folder. There is no overwrite question, as the folder
    // has no varnelo.bin yet.
    prompter->answers = {true, false};
    checkAndWait(2);
    EXPECT_EQ(read(u"varnelo.bin"_s), "payload");
    EXPECT_FALSE(QDir(dir.path() + u"/../elsewhere"_s).exists());
    EXPECT_TRUE(catcher.urls.isEmpty());
}

struct FailedDownloadCase {
    const char *what;
    QByteArray name;
    HttpStub::Response response;
};

TEST_F(UpdateTest, FailedDownloadsLeaveNothingAndRestoreTheCaption)
{
    // The first case promises 204800 bytes and sends 65536 before closing. In the last one nothing
    // follows the final slash, so no file name is left.
    const FailedDownloadCase cases[] = {
        {"short body", "v.bin", {"200 OK", bytesOfSize(64 * 1024), 200 * 1024, true}},
        {"no Content-Length", "v.bin", {"200 OK", "data", -1, false}},
        {"error page", "v.bin", {"404 Not Found", "<html>gone</html>", {}, false}},
        {"no file name", "sub/", {"200 OK", "data", {}, false}},
    };
    for (const FailedDownloadCase &c : cases) {
        SCOPED_TRACE(c.what);
        prompter->asked.clear();
        write(u"v.bin"_s, "the old one");
        // Taken after the old v.bin is in place, so the comparison at the end shows a partial or
        // temporary file left behind.
        const QStringList before = filesInProgramFolder();
        offer("3.0", c.name, "/v.bin", c.response);
        // Yes to the offer and to replacing the old v.bin.
        prompter->answers = {true, true};
        form->Checkversion1Click();
        // Waits for the warning and not for a number of questions, because that number differs: a
        // case without a usable name has no file to ask about overwriting.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompter->asked.empty()
                                                 && prompter->asked.back().kind == FakePrompter::Kind::Warning; },
                                    15000));
        ASSERT_GE(prompter->asked.size(), 2u);
        EXPECT_EQ(prompter->asked.back().caption, u"Updates"_s);
        EXPECT_EQ(prompter->asked.back().text, u"Download failed!"_s);
        EXPECT_EQ(form->windowTitle(), u"Varnelo"_s);
        EXPECT_EQ(read(u"v.bin"_s), "the old one");
        EXPECT_EQ(filesInProgramFolder(), before);
    }
}

// An answer may name any file; the program's own files are never replaced,
// and another existing file only after the user agrees.
TEST_F(UpdateTest, TheProgramsOwnFilesAreNeverReplaced)
{
    QDir(dir.path()).mkdir(u"lang"_s);
    write(u"search.egs"_s, "Mine|https://mine.example/?q=\r\n");
    // The name of the running test executable, which here plays the part of the program.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // "sub/SETTINGS.CFG" combines a folder part with other letter case, and "lang" is an existing
    // folder. Each of the names has to be refused.
    for (const QString &name : {u"settings.cfg"_s, u"search.egs"_s, u"lang"_s, u"sub/SETTINGS.CFG"_s, program}) {
        SCOPED_TRACE(name.toStdString());
        prompter->asked.clear();
        const QByteArray settings = read(u"settings.cfg"_s);
        const QByteArray engines = read(u"search.egs"_s);
        const qsizetype requests = server.requests.size();
        offer("3.0", name.toUtf8(), "/junk", {"200 OK", QByteArray(100, 'x'), {}, false});
        // The second yes would agree to an overwrite question. None may come: the second prompt
        // has to be the warning, so consent cannot unlock these files.
        prompter->answers = {true, true};
        checkAndWait(2);
        ASSERT_EQ(prompter->asked.size(), 2u);
        EXPECT_EQ(prompter->asked[1].kind, FakePrompter::Kind::Warning);
        EXPECT_EQ(prompter->asked[1].text, u"Download failed!"_s);
        EXPECT_EQ(read(u"settings.cfg"_s), settings);
        EXPECT_EQ(read(u"search.egs"_s), engines);
        EXPECT_TRUE(QFileInfo(path(u"lang"_s)).isDir());
        // One more request than before means the refusal comes before anything is fetched from
        // /junk.
        EXPECT_EQ(server.requests.size(), requests + 1) << "only the version question was sent";
    }
}

TEST_F(UpdateTest, AnotherExistingFileIsKeptWhenTheUserSaysNo)
{
    write(u"notes.txt"_s, "mine");
    offer("3.0", "notes.txt", "/notes.txt", {"200 OK", "theirs", {}, false});
    // Yes to the offer, no to overwriting. The third prompt only informs and needs no reply.
    prompter->answers = {true, false};
    checkAndWait(3);
    ASSERT_EQ(prompter->asked.size(), 3u);
    EXPECT_EQ(prompter->asked[1].kind, FakePrompter::Kind::Question);
    EXPECT_EQ(prompter->asked[1].text, path(u"notes.txt"_s) + u" exists. Overwrite this file?"_s);
    EXPECT_EQ(prompter->asked[2].kind, FakePrompter::Kind::Information);
    EXPECT_EQ(prompter->asked[2].caption, u"Updates"_s);
    EXPECT_EQ(prompter->asked[2].text, u"Nothing was downloaded."_s);
    QTest::qWait(100);
    EXPECT_EQ(read(u"notes.txt"_s), "mine");
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(UpdateTest, SecondDownloadWhileOneRunsIsIgnored)
{
    const QByteArray content = bytesOfSize(100 * 1024);
    offer("3.0", "v.bin", "/v.bin", {"200 OK", content, {}, true});
    // The four lines of a version answer, handed straight to download(). That skips the check, so
    // the file is the only thing requested.
    const QStringList lines{u"2,3"_s, u"3.0"_s, u"v.bin"_s, server.base() + u"/v.bin"_s};
    client()->download(lines);
    ASSERT_TRUE(client()->downloading());
    // The slow route holds the first transfer open for at least 400 ms, so this call surely meets
    // a running download.
    client()->download(lines);
    // Nothing named v.bin exists, so the first prompt is the closing report, and the file has to
    // be complete by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter->asked.empty(); }, 15000));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(read(u"v.bin"_s), content);
}


// A 50 MB label kept the window at full load for minutes.
TEST_F(UpdateTest, AHugeAnswerIsCutShortAndItsLabelShownAsOneShortLine)
{
    const QByteArray rest = "\r\nv.bin\r\n" + server.base().toUtf8() + "/v.bin\r\n";
    // With a label of 60000 bytes the name and address lines are still read, so the offer is made.
    // Only the label's display is shortened.
    server.routes["/version.php"].body = "2,3\r\n" + QByteArray(60000, 'x') + rest;
    prompter->answers = {false};
    checkAndWait(1);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Question);
    EXPECT_LT(prompter->asked[0].text.size(), 200);
    EXPECT_TRUE(prompter->asked[0].text.contains(u"xxx...")) << prompter->asked[0].text.toStdString();

    // Where the answer says where to fetch it lies beyond what is read.
    prompter->asked.clear();
    // 20 << 20 is 20971520 bytes, so the reading limit has to lie between this and the label
    // above.
    server.routes["/version.php"].body = "2,3\r\n" + QByteArray(20 << 20, 'x') + rest;
    checkAndWait(1);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, u"Unable to connect Quennet server."_s);
    // Cutting an answer short has to end the check as well, not leave it running.
    EXPECT_FALSE(client()->checking());
}

} // namespace

#include "update_test.moc"

TEST_F(UpdateTest, TheAnswerAndTheEndOfADownloadGiveTheDocumentsTitleBack)
{
    open(write(u"t.csv"_s, "a,b\r\n"), 1);
    // The edit puts the asterisk into the title. A plain reset to "Varnelo", or to the bare file
    // name, would therefore fail the comparisons below.
    form->document().setCell(0, 0, "changed");
    const QString title = u"*t.csv - Varnelo"_s;
    ASSERT_EQ(form->windowTitle(), title);

    server.routes["/version.php"].body = "2,2\r\n2.2\r\n";
    checkAndWait(1);
    EXPECT_EQ(form->windowTitle(), title);

    prompter->asked.clear();
    // Emptied so that the captions searched below come from the download alone.
    captions.clear();
    offer("3.0", "v.bin", "/v.bin", {"200 OK", bytesOfSize(64 * 1024), {}, true});
    // Yes to the download, no to opening the folder.
    prompter->answers = {true, false};
    checkAndWait(2);
    EXPECT_TRUE(QFile::exists(path(u"v.bin"_s)));
    EXPECT_FALSE(captions.filter(u"Varnelo - v3.0 download: "_s).isEmpty()) << captions.join(u" | "_s).toStdString();
    EXPECT_EQ(form->windowTitle(), title);
}
