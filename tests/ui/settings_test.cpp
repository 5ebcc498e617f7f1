/*
 * Runs the main window several times on one temporary folder and checks what settings.cfg carries
 * from one run to the next. A test changes the window or writes the file itself, ends the run, and
 * calls restart for a new window that reads the file. Error boxes and colour dialogs go to a
 * FakePrompter, whose record the tests read. The last test leaves the file aside and checks that a
 * chosen colour reaches the state and repaints the cells.
 */
#include "formfixture.h"

#include "ui/gridview.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {

using namespace Qt::Literals::StringLiterals;
using Kind = FakePrompter::Kind;

class SettingsTest : public FormTest
{
protected:
    // A new window on the same program folder, as at the next start. The
    // reading's error box waits for the event loop, so the fake answers it.
    void restart()
    {
        // The old window is destroyed before the new one is built, so the two do not share the
        // folder. prompter has to be set anew, because the window owns its fake and the raw
        // pointer would still point at the old one.
        form.reset();
        form = newForm();
        auto fake = std::make_unique<FakePrompter>();
        prompter = fake.get();
        form->setPrompter(std::move(fake));
        QCoreApplication::processEvents();
    }

    // Closing through the close box; true when the window accepted it.
    bool closeWindow()
    {
        // The signal must agree with the result of close(): one emission for an accepted close,
        // none for a refused one.
        QSignalSpy closing(form.get(), &TForm1::closing);
        const bool closed = form->close();
        EXPECT_EQ(closing.count(), closed ? 1 : 0);
        return closed;
    }

    bool checked(QStringView name) const { return form->action(name)->isChecked(); }

    std::vector<FakePrompter::Asked> errors() const
    {
        std::vector<FakePrompter::Asked> out;
        for (const auto &asked : prompter->asked) {
            if (asked.kind == Kind::Error)
                out.push_back(asked);
        }
        return out;
    }

    QString settingsPath() const { return QDir(dir.path()).filePath(u"settings.cfg"_s); }
};

// Counts the paint events a widget receives while it lives.
class PaintCounter final : public QObject
{
public:
    // The widget must outlive the counter, because the destructor still calls into it to take the
    // filter off.
    explicit PaintCounter(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { m_widget->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }

private:
    QWidget *m_widget;
};

} // namespace

TEST_F(SettingsTest, ARestartKeepsWhatTheLastRunChanged)
{
    // The file gives the language menu its second entry, the one triggered below, and its key
    // turns the File menu's caption into Datei after the restart.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"lang"_s));
    write(u"lang/German.lng"_s, "[Language]\r\nfile=Datei\r\n");
    show();
    form->FormActivate();

    form->move(40, 30);
    form->resize(900, 700);
    form->oolbar1Click();
    form->Statusbar2Click();
    form->aotopClick();
    form->Autoresize1Click();
    form->Label1Click();
    // The stored bounds are the outer frame's, whatever frame the window system adds.
    QTRY_COMPARE(form->size(), QSize(900, 700));
    const QRect outer = form->frameGeometry();
    // The fake hands these out in order, one to each colour command. TColor keeps red in the
    // lowest byte, so 0x11, 0x22, 0x33 is expected back as 0x00332211 and plain red as 0x000000FF.
    prompter->colors = {QColor(0x11, 0x22, 0x33), QColor(Qt::red), QColor(0x0A, 0x0B, 0x0C)};
    form->Line11Click();
    form->Line21Click();
    form->Font1Click();
    form->state.OpenFilterIndex = 3;
    form->state.SaveFilterIndex = 2;
    form->state.EID = 1;
    form->state.engines.EngineIndex = 4;
    form->menu(u"Language1")->actions().at(1)->trigger();
    ASSERT_EQ(form->language().CurrentLanguage, u"German"_s);
    ASSERT_TRUE(closeWindow());

    restart();
    EXPECT_EQ(form->pos(), outer.topLeft());
    EXPECT_EQ(form->size(), outer.size());
    EXPECT_FALSE(checked(u"oolbar1"));
    EXPECT_TRUE(form->ToolBar1->isHidden());
    EXPECT_FALSE(checked(u"Statusbar2"));
    EXPECT_TRUE(form->StatusBar1->isHidden());
    EXPECT_TRUE(checked(u"aotop"));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(checked(u"Autoresize1"));
    EXPECT_TRUE(checked(u"Label1"));
    EXPECT_EQ(grid().FixedRows(), 1); // before any file is loaded
    EXPECT_EQ(form->state.colors.Line1Color, 0x00332211u);
    EXPECT_EQ(form->state.colors.Line2Color, 0x000000FFu);
    EXPECT_EQ(form->state.colors.FontColor, 0x000C0B0Au);
    EXPECT_EQ(form->state.OpenFilterIndex, 3);
    EXPECT_EQ(form->state.SaveFilterIndex, 2);
    EXPECT_EQ(form->state.EID, 1);
    EXPECT_EQ(form->engines().EngineIndex, 4);
    EXPECT_EQ(form->language().LanguageID, 1);
    EXPECT_EQ(form->language().CurrentLanguage, u"German"_s);
    EXPECT_TRUE(form->acceptDrops());
    EXPECT_TRUE(errors().empty());

    show();
    form->FormActivate();
    EXPECT_EQ(plainCaption(form->menu(u"File1")->menuAction()), u"Datei"_s);
    const QList<QAction *> languages = form->menu(u"Language1")->actions();
    ASSERT_EQ(languages.size(), 2);
    EXPECT_FALSE(languages[0]->isChecked());
    EXPECT_TRUE(languages[1]->isChecked());
}

TEST_F(SettingsTest, StoredBoundsOffTheScreenComeBackFullyOnItAtLeastAtTheMinimumSize)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *settings;
        QRect bounds;
    };
    // The size is raised to at least 650 by 350 before the window is moved onto the screen.
    // QRect's right() and bottom() are the last pixels inside, so a height of 350 that ends on
    // bottom() starts at bottom() - 349. The second row relies on a screen that ends before x =
    // 3150 and y = 2285; on a larger one its bounds would fit as they stand.
    const Case cases[] = {
        {"Left=-3000\r\nTop=5000\r\nWidth=300\r\nHeight=100",
         QRect(screen.left(), screen.bottom() - 349, 650, 350)},
        {"Left=2500\r\nTop=1800\r\nWidth=650\r\nHeight=485",
         QRect(screen.right() - 649, screen.bottom() - 484, 650, 485)},
        {"Left=40\r\nTop=30\r\nWidth=700\r\nHeight=500", QRect(40, 30, 700, 500)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        write(u"settings.cfg"_s, "[Main]\r\n" + QByteArray(c.settings) + "\r\n");
        restart();
        EXPECT_EQ(form->pos(), c.bounds.topLeft());
        EXPECT_EQ(form->size(), c.bounds.size());
    }
}

TEST_F(SettingsTest, ExitWritesNothing)
{
    // Even with the toggle off a close writes SettingsSave, so equal bytes show that Exit does not
    // write at all.
    const QByteArray before = "[Main]\r\nWidth=800\r\n; kept as it is\r\n";
    write(u"settings.cfg"_s, before);
    restart();
    show();
    form->resize(1000, 600);
    form->saveexitClick();
    // Exit1Click has to run inside exec(): a quit has no effect before the event loop has started,
    // and exec() would then not return.
    QTimer::singleShot(0, form.get(), &TForm1::Exit1Click);
    QCoreApplication::exec();
    EXPECT_EQ(read(u"settings.cfg"_s), before);
}

TEST_F(SettingsTest, WithTheToggleOffClosingWritesOnlySettingsSave)
{
    show();
    form->saveexitClick();
    EXPECT_FALSE(checked(u"saveexit"));
    form->resize(1000, 600);
    ASSERT_TRUE(closeWindow());
    // No file existed before, so this is the whole of what a close writes with the toggle off: no
    // width, although the window was resized.
    EXPECT_EQ(read(u"settings.cfg"_s), "[Main]\r\nSettingsSave=0\r\n");
}

TEST_F(SettingsTest, WithTheToggleOffTheLastSavedValuesAreStillReadAndKept)
{
    write(u"settings.cfg"_s, "[Main]\r\nSettingsSave=0\r\nWidth=800\r\n[View]\r\nToolBar=0\r\n");
    restart();
    EXPECT_FALSE(checked(u"saveexit"));
    EXPECT_EQ(form->width(), 800);
    EXPECT_FALSE(checked(u"oolbar1"));

    show();
    // Both changes differ from the stored values, 1000 against 800 and the tool bar back on, so
    // either would show if it were written.
    form->resize(1000, 600);
    form->oolbar1Click();
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(read(u"settings.cfg"_s), "[Main]\r\nSettingsSave=0\r\nWidth=800\r\n[View]\r\nToolBar=0\r\n");

    // Turned on again, the next close writes every key.
    restart();
    show();
    form->saveexitClick();
    ASSERT_TRUE(closeWindow());
    const QByteArray written = read(u"settings.cfg"_s);
    // The restart read 800 from the file, not the 1000 of the run before, and that is the width
    // written now.
    EXPECT_TRUE(written.startsWith("[Main]\r\nSettingsSave=1\r\nWidth=800\r\n")) << written.constData();
    // One equals sign per key: 19 keys now, against the three the file held before.
    EXPECT_EQ(written.count('='), 19);
}

TEST_F(SettingsTest, ABadColourStopsTheReadingShowsTheErrorAndRefusesDrops)
{
    // Keys are read in the window's own order, not the file's: ToolBar stands below the colours
    // here but is applied before them. clred is accepted in lower case; grey is neither a known
    // name nor a number, which ends the reading.
    write(u"settings.cfg"_s, "[Main]\r\nWidth=800\r\n"
                             "[Settings]\r\nLabel=1\r\nLine1=clred\r\nLine2=grey\r\nFont=clBlue\r\n"
                             "[View]\r\nToolBar=0\r\n"
                             "[Search]\r\nOnline=3\r\n"
                             "[Language]\r\nID=2\r\nCurrent=German\r\n");
    restart();
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Varnelo"_s);
    EXPECT_EQ(shown[0].text, u"'grey' is not a valid integer value"_s);

    // Keys read before the bad one took effect ...
    EXPECT_EQ(form->width(), 800);
    EXPECT_TRUE(checked(u"Label1"));
    EXPECT_EQ(form->state.colors.Line1Color, 0x000000FFu);
    EXPECT_FALSE(checked(u"oolbar1")); // the view keys come before the colours
    // ... it and every later key keep their start values.
    EXPECT_EQ(form->state.colors.Line2Color, 0x00FFFFFFu);
    EXPECT_EQ(form->state.colors.FontColor, 0x00000000u);
    EXPECT_EQ(form->engines().EngineIndex, 0);
    EXPECT_EQ(form->language().LanguageID, 0);
    EXPECT_EQ(form->language().CurrentLanguage, QString());
    EXPECT_FALSE(form->acceptDrops());

    // The next start with a sound file takes drops again.
    write(u"settings.cfg"_s, "[Settings]\r\nLine2=$00EEEEEE\r\n");
    // The stored value differs from Line2's start value of 0x00FFFFFF, so the check shows that it
    // came from the file.
    restart();
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(form->state.colors.Line2Color, 0x00EEEEEEu);
    EXPECT_TRUE(form->acceptDrops());
}

TEST_F(SettingsTest, AnUnwritableSettingsFileKeepsTheWindowOpen)
{
    // A directory under the file's name cannot be opened for writing, whatever rights the test
    // runs with.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"settings.cfg"_s));
    show();
    EXPECT_FALSE(closeWindow());
    EXPECT_TRUE(form->isVisible());
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Varnelo"_s);
    EXPECT_EQ(shown[0].text, u"Unable to write to "_s + settingsPath() + u". Is a directory"_s);

    // Closing again tries again.
    ASSERT_TRUE(QDir(dir.path()).rmdir(u"settings.cfg"_s));
    EXPECT_TRUE(closeWindow());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(read(u"settings.cfg"_s).contains("SettingsSave=1"));
}

TEST_F(SettingsTest, ColourCommandsOpenOnBlackAndRepaintAtOnce)
{
    struct Case {
        const char *command;
        void (TForm1::*handler)();
        TColor GridColors::*setting;
    };
    const Case cases[] = {
        {"Line11", &TForm1::Line11Click, &GridColors::Line1Color},
        {"Line21", &TForm1::Line21Click, &GridColors::Line2Color},
        {"Font1", &TForm1::Font1Click, &GridColors::FontColor},
    };
    show();
    QWidget *cells = form->StringGrid1->viewport();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(form->action(QString::fromLatin1(c.command))->isEnabled());
        const TColor before = form->state.colors.*c.setting;

        // With no colour queued the fake answers as a cancelled dialog. The text it records is the
        // start colour, black even for Line2Color, which starts as white.
        prompter->asked.clear();
        (form.get()->*c.handler)(); // Cancel
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_EQ(prompter->asked[0].kind, Kind::Color);
        EXPECT_EQ(prompter->asked[0].text, u"#000000"_s);
        EXPECT_EQ(form->state.colors.*c.setting, before);

        // Paints still pending from show or the cancelled call are delivered first, so that those
        // counted belong to the command.
        QCoreApplication::processEvents();
        PaintCounter paints(cells);
        prompter->colors.push_back(QColor(0x12, 0x34, 0x56));
        (form.get()->*c.handler)();
        EXPECT_EQ(form->state.colors.*c.setting, 0x00563412u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 2000));
    }

    QCoreApplication::processEvents();
    PaintCounter paints(cells);
    form->Deafult1Click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 2000));
    EXPECT_EQ(form->state.colors.Line1Color, 0x00EEEEEEu);
    EXPECT_EQ(form->state.colors.Line2Color, 0x00FFFFFFu);
    EXPECT_EQ(form->state.colors.FontColor, 0x00000000u);
}
