#pragma once

struct AppSettings;
class TForm1;

// Moves the settings of settings.cfg between the file's values and the
// window: check marks, bounds, bars, colours and the variables of Unit1.
class SettingsBinder final
{
public:
    explicit SettingsBinder(TForm1 &form) : m_form(form) {}

    // Applies settings in FormCreate's order, each with its effect: the
    // header row follows Label, the bars and the topmost state follow their
    // marks. Autoresize only takes its mark; nothing is fitted here.
    void apply(const AppSettings &settings);

    // What the window holds now, for FormClose.
    AppSettings collect() const;

private:
    TForm1 &m_form;
};
