#include "ui/settingsbinder.h"

#include "settings/settingsstore.h"
#include "ui/Unit1.h"

#include <QAction>

namespace {

bool marked(const TForm1 &form, QStringView name)
{
    return form.action(name)->isChecked();
}

void mark(TForm1 &form, QStringView name, bool checked)
{
    form.action(name)->setChecked(checked);
}

} // namespace

void SettingsBinder::apply(const AppSettings &s)
{
    mark(m_form, u"saveexit", s.SettingsSave);

    // Stored positions are taken as they stand, even off every screen; the
    // window's minimum size still limits the size.
    m_form.move(s.Left, s.Top);
    m_form.resize(s.Width, s.Height);

    FormGlobals &state = m_form.state;
    state.OpenFilterIndex = s.OpenFilterIndex;
    state.SaveFilterIndex = s.SaveFilterIndex;
    state.EID = s.EID;

    mark(m_form, u"Autoresize1", s.AutoResize);

    mark(m_form, u"Label1", s.Label);
    m_form.grid().setFixedRows(s.Label ? 1 : 0);

    // The view commands flip their mark together with what it stands for.
    if (marked(m_form, u"oolbar1") != s.ToolBar)
        m_form.oolbar1Click();
    if (marked(m_form, u"Statusbar2") != s.StatusBar)
        m_form.Statusbar2Click();
    if (marked(m_form, u"aotop") != s.AlwaysOnTop)
        m_form.aotopClick();

    state.Line1Color = s.Line1Color;
    state.Line2Color = s.Line2Color;
    state.FontColor = s.FontColor;
    state.EngineIndex = s.EngineIndex;
    state.LanguageID = s.LanguageID;
    state.CurrentLanguage = s.CurrentLanguage;
}

AppSettings SettingsBinder::collect() const
{
    AppSettings s;
    s.SettingsSave = marked(m_form, u"saveexit");
    // Frame position and client size, as apply sets them, so a restart puts
    // the window back where it was.
    s.Left = m_form.x();
    s.Top = m_form.y();
    s.Width = m_form.width();
    s.Height = m_form.height();

    const FormGlobals &state = m_form.state;
    s.OpenFilterIndex = state.OpenFilterIndex;
    s.SaveFilterIndex = state.SaveFilterIndex;
    s.EID = state.EID;
    s.AutoResize = marked(m_form, u"Autoresize1");
    s.Label = marked(m_form, u"Label1");
    s.ToolBar = marked(m_form, u"oolbar1");
    s.StatusBar = marked(m_form, u"Statusbar2");
    s.AlwaysOnTop = marked(m_form, u"aotop");
    s.Line1Color = state.Line1Color;
    s.Line2Color = state.Line2Color;
    s.FontColor = state.FontColor;
    s.EngineIndex = state.EngineIndex;
    s.LanguageID = state.LanguageID;
    s.CurrentLanguage = state.CurrentLanguage;
    return s;
}
